/*
 * Cuts a text into lines, one call at a time, with the caller's `position` as the only state kept
 * between calls.
 */
#include "extensions/StringExtension.h"

#include "runtime/Exception.h"
#include "runtime/Text.h"

namespace ModuleRuntime::Extensions::StringExtension {

std::optional<std::string> ReadLine(System::StringRef rawString, int& position) {
    // Comes before the null test, so a negative position gives no line even for a null text.
    if (position < 0) return std::nullopt;
    if (rawString.IsNull()) throw System::NullReferenceException();
    const std::u16string text = System::Utf16::ToUtf16(rawString.View());
    const auto length = static_cast<int>(text.size());
    if (position >= length) return std::nullopt;
    for (int i = position; i < length; ++i) {
        char16_t c = text[static_cast<std::size_t>(i)];
        if (c != u'\r' && c != u'\n') continue;
        // Moves the start past the break and goes on: for "\r\nab" from 0, `position` steps to 1,
        // then 2, and "ab" is returned below.
        if (i == position) {  // an empty line
            position = i + 1;
            continue;
        }
        std::string line = System::Utf16::ToUtf8(std::u16string_view(text).substr(static_cast<std::size_t>(position),
                                                                                 static_cast<std::size_t>(i - position)));
        position = i + 1;
        if (c == u'\r' && position < length && text[static_cast<std::size_t>(position)] == u'\n') ++position;
        return line;
    }
    // The last line may lack a break; after trailing breaks alone nothing is left.
    if (position < length) {
        std::string line = System::Utf16::ToUtf8(std::u16string_view(text).substr(static_cast<std::size_t>(position)));
        position = length;
        return line;
    }
    return std::nullopt;
}

} // namespace ModuleRuntime::Extensions::StringExtension
