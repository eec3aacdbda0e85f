/*
 * Installs the text helper and provides string operations that work without it: colour tags, word
 * spacing, cutting and lowering. SetTextHelper changes shared state; the others build their result
 * from their arguments alone. GetSubstring and GetLowerString count UTF-16 units over UTF-8 text,
 * while SplitCamelCase goes byte by byte.
 */
#include "utility/Text/Text.h"

#include <cmath>
#include <utility>

#include "runtime/Text.h"

namespace ModuleRuntime {
namespace {

unsigned RoundedByte(float c) {
    // Clamping comes before the cast because converting NaN or an out-of-range float to unsigned
    // is undefined. In the default rounding mode ties go to even: 0.5 gives 127.5, then 128,
    // written as 80.
    float v = std::nearbyint(c * 255.0f);
    if (!(v > 0.0f)) return 0;  // NaN too
    if (v > 255.0f) return 255;
    return static_cast<unsigned>(v);
}

void AppendHex2(std::string& out, unsigned v) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out.push_back(digits[(v >> 4) & 0xF]);
    out.push_back(digits[v & 0xF]);
}

} // namespace

void Utility::Text::SetTextHelper(std::shared_ptr<ITextHelper> textHelper) {
    std::shared_ptr<ITextHelper> old;
    {
        std::lock_guard lock(s_textHelperMutex);
        old = std::exchange(s_TextHelper, std::move(textHelper));
        // Stored inside the lock so that flag and pointer change together; release order lets a
        // thread that reads true with acquire also see the writes made before it.
        s_hasTextHelper.store(s_TextHelper != nullptr, std::memory_order_release);
    }
    // `old` goes outside the lock: its destructor is the caller's code.
}

std::string Utility::Text::FormatColor(std::string_view source, std::string_view color) {
    std::string out;
    out.reserve(source.size() + color.size() + 16);
    out.append("<color=").append(color).append(">").append(source).append("</color>");
    return out;
}

std::string Utility::Text::FormatColor(std::string_view source, const Engine::Color& color) {
    std::string out;
    // The 25 is 8 for the opening "<color=#", 8 hex digits, 1 for ">" and 8 for "</color>".
    out.reserve(source.size() + 25);
    out.append("<color=#");
    AppendHex2(out, RoundedByte(color.r));
    AppendHex2(out, RoundedByte(color.g));
    AppendHex2(out, RoundedByte(color.b));
    AppendHex2(out, RoundedByte(color.a));
    out.append(">").append(source).append("</color>");
    return out;
}

std::string Utility::Text::SplitCamelCase(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Bytes of multi-byte UTF-8 characters never fall in A to Z, so none is split. Runs of
        // capitals are spaced too: "playerHP" becomes "player H P".
        if (i > 0 && c >= 'A' && c <= 'Z') out.push_back(' ');
        out.push_back(c);
    }
    return out;
}

std::string Utility::Text::GetSubstring(std::string_view text, int count) {
    if (text.empty()) return {};
    // Three units with a count of 5 come back whole; a count of 3 or a negative one goes on to
    // Substring.
    if (count >= 0 && System::Utf16::Length(text) < count) return std::string(text);
    return System::Utf16::Substring(text, 0, count);
}

std::string Utility::Text::GetLowerString(std::string_view text) {
    if (text.empty()) return std::string(text);
    char16_t first = System::Utf16::CharAt(text, 0);
    // A surrogate half is never a letter.
    if (first >= 0xD800 && first <= 0xDFFF) return std::string(text);
    char32_t lower = System::Utf16::ToLowerInvariant(static_cast<char32_t>(first));
    if (lower == first) return std::string(text);
    std::u16string head(1, static_cast<char16_t>(lower));
    // Surrogates have already returned, so the first character is exactly one unit and the rest
    // starts at 1: "ABC" becomes "aBC".
    return System::Utf16::ToUtf8(head) + System::Utf16::Substring(text, 1);
}

} // namespace ModuleRuntime
