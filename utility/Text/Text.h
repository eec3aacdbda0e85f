#pragma once
// Utility::Text: composite formatting through a replaceable helper, rich-text colour
// wrapping and three small text helpers. Texts are UTF-8; lengths count UTF-16 units.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Math.h"
#include "runtime/Bytes.h"
#include "runtime/Exception.h"
#include "runtime/Format.h"
#include "utility/Text/ITextHelper.h"
#include "utility/Utility.h"

namespace ModuleRuntime {

class Utility::Text {
public:
    Text() = delete;

    using ITextHelper = ModuleRuntime::ITextHelper;

    // A format text that may be null (C#'s null string): a null const char*, nullptr or an
    // empty optional. Everything else is a text, the empty one included.
    using FormatText = System::StringRef;

    // 1 to 16 arguments of any formattable type (see System::FormatArg). A null format is
    // refused before any helper sees it; a helper's own failure reaches the caller.
    template <class... Args>
        requires(sizeof...(Args) >= 1 && sizeof...(Args) <= 16)
    static std::string Format(FormatText format, const Args&... args) {
        if (format.IsNull()) throw System::InvalidOperationException("Format is invalid.");
        // Held for the call, so a helper replaced meanwhile on another thread stays alive.
        if (std::shared_ptr<ITextHelper> helper = CurrentHelper())
            return helper->Format(format.View(), System::FormatArg(args)...);
        return System::String::Format(format.View(), args...);
    }

    // Installs the helper; nullptr removes it and plain formatting resumes.
    static void SetTextHelper(std::shared_ptr<ITextHelper> textHelper);

    // "<color=" + color + ">" + source + "</color>"
    static std::string FormatColor(std::string_view source, std::string_view color);
    // "<color=#RRGGBBAA>" + source + "</color>": each channel round(c * 255) half to even,
    // clamped to 0..255 (NaN as 0).
    static std::string FormatColor(std::string_view source, const Engine::Color& color);

    // A blank before every ASCII capital that is not the first unit.
    static std::string SplitCamelCase(std::string_view text);
    // At most the first `count` UTF-16 units (never half a surrogate pair). A negative count
    // on a non-empty text raises ArgumentOutOfRangeException ("length").
    static std::string GetSubstring(std::string_view text, int count);
    // The first unit lower-cased when it is an upper-case letter; otherwise the text as is.
    static std::string GetLowerString(std::string_view text);

private:
    static std::shared_ptr<ITextHelper> CurrentHelper() {
        // Without a helper, plain formatting takes no lock.
        if (!s_hasTextHelper.load(std::memory_order_acquire)) return nullptr;
        std::lock_guard lock(s_textHelperMutex);
        return s_TextHelper;
    }

    static inline std::mutex s_textHelperMutex;
    static inline std::shared_ptr<ITextHelper> s_TextHelper;
    static inline std::atomic<bool> s_hasTextHelper{false};
};

} // namespace ModuleRuntime
