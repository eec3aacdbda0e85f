#pragma once
// An observable variable kept in the player-preferences store under a key: it reads the
// stored value (or its default) when constructed and writes the value back after every
// stored change. The store is not asked to save to disk; Engine::PlayerPrefs::Save does that.
//
// Stored forms: bool as the integer 1 or 0 (read back true exactly for 1), int32_t, float,
// std::string, and enumerations over int32_t as their integer. Any other type raises
// NotSupportedException "Type {0} is not supported by SettingsStore." where it meets the
// store: at construction when the key exists, and inside the change hook (logged) otherwise.

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "collections/Variable/Variable.h"
#include "engine/PlayerPrefs.h"
#include "runtime/Exception.h"

namespace ModuleRuntime::DataStructures::Variables {

namespace Detail {

template <class T>
constexpr bool IsInt32Enum() {
    if constexpr (std::is_enum_v<T>) return std::is_same_v<std::underlying_type_t<T>, std::int32_t>;
    else return false;
}

template <class T>
[[noreturn]] void ThrowNotSupportedBySettingsStore() {
    throw System::NotSupportedException("Type " + CSharpTypeName<T>() + " is not supported by SettingsStore.");
}

template <class T>
T ReadStored(const std::string& key) {
    using Engine::PlayerPrefs;
    if constexpr (std::is_same_v<T, bool>) return PlayerPrefs::GetInt(key) == 1;
    else if constexpr (std::is_same_v<T, std::int32_t>) return PlayerPrefs::GetInt(key);
    else if constexpr (std::is_same_v<T, float>) return PlayerPrefs::GetFloat(key);
    else if constexpr (std::is_same_v<T, std::string>) return PlayerPrefs::GetString(key);
    else if constexpr (IsInt32Enum<T>())
        return static_cast<T>(PlayerPrefs::GetInt(key));
    else ThrowNotSupportedBySettingsStore<T>();
}

template <class T>
void WriteStored(const std::string& key, const T& value) {
    using Engine::PlayerPrefs;
    if constexpr (std::is_same_v<T, bool>) PlayerPrefs::SetInt(key, value ? 1 : 0);
    else if constexpr (std::is_same_v<T, std::int32_t>) PlayerPrefs::SetInt(key, value);
    else if constexpr (std::is_same_v<T, float>) PlayerPrefs::SetFloat(key, value);
    else if constexpr (std::is_same_v<T, std::string>) PlayerPrefs::SetString(key, value);
    else if constexpr (IsInt32Enum<T>())
        PlayerPrefs::SetInt(key, static_cast<std::int32_t>(value));
    else ThrowNotSupportedBySettingsStore<T>();
}

} // namespace Detail

template <class T>
class ConfigurationVariable : public ObserverVariable<T> {
public:
    // Loads the stored value, or takes `defaultValue` when the key is absent.
    ConfigurationVariable(std::string configKey, T defaultValue)
        : _serializeKey(std::move(configKey)), _defaultValue(std::move(defaultValue)) {
        InitSerializeConfig();
    }

    const std::string& SerializeKey() const noexcept { return _serializeKey; }
    void SetSerializeKey(std::string value) { _serializeKey = std::move(value); }
    const T& DefaultValue() const noexcept { return _defaultValue; }
    void SetDefaultValue(T value) { _defaultValue = std::move(value); }

    // The stored value when the store has the key, else the default, through the setter.
    void InitSerializeConfig() {
        if (Engine::PlayerPrefs::HasKey(_serializeKey))
            this->SetValue(Detail::ReadStored<T>(_serializeKey));
        else
            this->SetValue(_defaultValue);
    }

    // Callbacks dropped and the value reset to the default of T, as every observer variable;
    // the store keeps the player's setting (a pooled release must not overwrite it).
    void Clear() override {
        _clearing = true;
        try {
            ObserverVariable<T>::Clear();
        } catch (...) {
            _clearing = false;
            throw;
        }
        _clearing = false;
    }

protected:
    // The callbacks, then the store write. A callback's error skips the write.
    void OnValueChangeCallbackInternal() override {
        ObserverVariable<T>::OnValueChangeCallbackInternal();
        if (_clearing) return;
        Detail::WriteStored(_serializeKey, this->Value());
    }

private:
    std::string _serializeKey;
    T _defaultValue;
    bool _clearing = false;
};

} // namespace ModuleRuntime::DataStructures::Variables
