#pragma once
// An observable variable shown in a UI text label, optionally through a format text asked
// for at every refresh, that flashes a UI graphic's colour on every stored change:
//     PanelTmpVariable<int> level;
//     level.SetTMP(label).SetFormatStr([] { return std::string("Lv.{0}"); });
//     level.SetColorFlash(icon, Color::white(), Color::yellow(), 0.4f);
//     level.SetValue(5);   // the label shows "Lv.5" and the icon flashes once

#include <functional>
#include <string>
#include <utility>

#include "collections/Variable/Variable.h"
#include "core/Log/CommonLog.h"
#include "engine/Graphics.h"
#include "engine/Math.h"
#include "engine/Object.h"
#include "runtime/Exception.h"
#include "runtime/Format.h"
#include "utility/UIEffect.h"

namespace ModuleRuntime::DataStructures::Variables {

template <class T>
class PanelTmpVariable : public ObserverVariable<T> {
public:
    using FormatFunc = std::function<std::string()>;

    PanelTmpVariable() = default;

    // Binds the label and shows the current value in it; a null or destroyed label: nothing.
    PanelTmpVariable& SetTMP(const Engine::Ref<Engine::Text>& label) {
        if (!label) return *this;
        _bindTMP = label;
        _bindTMP->SetText(DefaultText(this->Value()));
        _useTmp = true;
        return *this;
    }
    // The label is not refreshed now, only at the next change.
    PanelTmpVariable& SetFormatStr(FormatFunc getFormatStr) {
        _getFormatStr = std::move(getFormatStr);
        _useFormat = true;
        return *this;
    }
    PanelTmpVariable& SetColorFlash(const Engine::Ref<Engine::Graphic>& graphic, Engine::Color originColor,
                                    Engine::Color targetColor, float flashDuration) {
        return SetColorMultiFlash(graphic, originColor, targetColor, flashDuration, 1);
    }
    PanelTmpVariable& SetColorMultiFlash(const Engine::Ref<Engine::Graphic>& graphic, Engine::Color originColor,
                                         Engine::Color targetColor, float flashDuration, int times) {
        _useColorFlash = true;
        _bindGraphic = graphic;
        _originalColor = originColor;
        _targetColor = targetColor;
        _flashDuration = flashDuration;
        _useColorFlashNum = times;
        return *this;
    }

    // Formats the value into the bound label through the format text; an error is logged.
    void TrySetFormatStr() {
        try {
            if (!_bindTMP || !_getFormatStr) return;
            const std::string format = _getFormatStr();
            _bindTMP->SetText(FormatValue(format, this->Value()));
        } catch (...) {
            Log::CommonLog::Error(std::current_exception());
        }
    }

    // The reset runs the change hook while the bindings are still on (the label shows the
    // default and the graphic flashes once more); then the label, format and flash go quiet.
    // Bindings, colours, duration and flash count stay.
    void Clear() override {
        ObserverVariable<T>::Clear();
        _useFormat = false;
        _useTmp = false;
        _useColorFlash = false;
    }

protected:
    void OnValueChangeCallbackInternal() override {
        ObserverVariable<T>::OnValueChangeCallbackInternal();
        if (_useTmp) {
            if (_useFormat)
                TrySetFormatStr();
            else
                _bindTMP->SetText(DefaultText(this->Value()));  // a destroyed label raises here
        }
        if (_useColorFlash) {
            if (_useColorFlashNum == 1)
                Utility::UIEffect::SingleColorFlash(_bindGraphic, _originalColor, _targetColor, _flashDuration);
            else
                Utility::UIEffect::MultiColorFlash(_bindGraphic, _originalColor, _targetColor, _flashDuration,
                                                   _useColorFlashNum);
        }
    }

private:
    // C#'s value.ToString(), which fails for a null value.
    static std::string DefaultText(const T& value) {
        if (Detail::IsNull(value)) throw System::NullReferenceException();
        return Detail::TextForm(value);
    }
    static std::string FormatValue(const std::string& format, const T& value) {
        if constexpr (Detail::Formattable<T>())
            return System::String::Format(format, value);
        else
            return System::String::Format(format, Detail::CSharpTypeName<T>());
    }

    Engine::Ref<Engine::Text> _bindTMP;
    Engine::Ref<Engine::Graphic> _bindGraphic;
    FormatFunc _getFormatStr;
    Engine::Color _targetColor;
    Engine::Color _originalColor;
    float _flashDuration = 0.0f;
    bool _useTmp = false;
    bool _useColorFlash = false;
    int _useColorFlashNum = 1;
    bool _useFormat = false;
};

} // namespace ModuleRuntime::DataStructures::Variables
