/*
 * Expands composite format strings into text appended to a caller's string. FormatCore wraps
 * FormatItems, which makes one pass over the format, copies literal runs, parses each item and
 * asks the chosen FormatArg to append itself. Padding is added afterwards, once the item's length
 * is known. Syntax and index errors leave as FormatException, and FormatCore cuts the output back
 * to its former length on any exception.
 */
#include "runtime/Format.h"

#include "runtime/Exception.h"
#include "runtime/NumberFormat.h"

namespace System {

namespace {

[[noreturn]] void ThrowFormatError() { throw FormatException("Input string was not in a correct format."); }

[[noreturn]] void ThrowIndexError() {
    throw FormatException(
        "Index (zero based) must be greater than or equal to zero and less than the size of the argument list.");
}

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

void AppendChar(std::string& out, char32_t c, std::uint8_t size) {
    if (size == 1) {
        out += static_cast<char>(c);  // a char is already UTF-8
        return;
    }
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;  // a lone surrogate has no UTF-8
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The digit loops stop once the value reaches these limits, so it can't exceed 9,999,999 and never
// overflows. Digits left over after a width then fail the check for the closing brace.
constexpr std::size_t kIndexLimit = 1000000;
constexpr int kWidthLimit = 1000000;

void FormatItems(std::string& out, std::string_view format, const FormatArg* args, std::size_t count) {
    const char* p = format.data();
    const char* const end = p + format.size();
    std::string unescaped;  // only for an item format that contains "{{" or "}}"

    while (true) {
        // Each round starts outside an item: it copies the literal run up to the next brace, then
        // handles that brace.
        const char* text = p;
        while (p < end && *p != '{' && *p != '}') ++p;
        out.append(text, static_cast<std::size_t>(p - text));
        if (p == end) return;

        const char brace = *p++;
        if (brace == '}') {
            if (p < end && *p == '}') {
                out += '}';
                ++p;
                continue;
            }
            ThrowFormatError();  // a lone '}'
        }
        if (p < end && *p == '{') {
            out += '{';
            ++p;
            continue;
        }

        // {index[,alignment][:format]}
        if (p == end || !IsDigit(*p)) ThrowFormatError();
        std::size_t index = 0;
        do {
            index = index * 10 + static_cast<std::size_t>(*p - '0');
            if (++p == end) ThrowFormatError();
        } while (IsDigit(*p) && index < kIndexLimit);
        // The index is checked before the rest of the item is parsed, so with one argument "{5,x}"
        // reports the index and not the bad alignment. The check also guards the args[index]
        // access below.
        if (index >= count) ThrowIndexError();

        while (p < end && *p == ' ') ++p;
        // A minus sign puts the padding after the text: ",-8" gives leftJustify and width 8. Width
        // 0 means no padding.
        bool leftJustify = false;
        int width = 0;
        if (p < end && *p == ',') {
            ++p;
            while (p < end && *p == ' ') ++p;
            if (p == end) ThrowFormatError();
            if (*p == '-') {
                leftJustify = true;
                if (++p == end) ThrowFormatError();
            }
            if (!IsDigit(*p)) ThrowFormatError();
            do {
                width = width * 10 + (*p - '0');
                if (++p == end) ThrowFormatError();
            } while (IsDigit(*p) && width < kWidthLimit);
        }
        while (p < end && *p == ' ') ++p;

        std::string_view itemFormat;
        if (p < end && *p == ':') {
            const char* start = ++p;
            // Without doubled braces the item format is a view into the original string and
            // nothing is copied. Otherwise the pieces are gathered in unescaped, which must stay
            // unchanged until AppendTo has used the view of it.
            unescaped.clear();
            while (true) {
                if (p == end) ThrowFormatError();
                const char ch = *p++;
                if (ch != '{' && ch != '}') continue;
                if (p < end && *p == ch) {
                    // A doubled brace stands for one inside the item's format.
                    unescaped.append(start, static_cast<std::size_t>(p - start));
                    // The append above took the first brace of the pair, and start now skips the
                    // second. For "a{{b" it adds "a{", and the final append adds "b", giving
                    // "a{b".
                    start = ++p;
                    continue;
                }
                if (ch == '{') ThrowFormatError();
                // Steps back onto the closing brace, so that the check shared with items without a
                // format finds it.
                --p;
                break;
            }
            // Each doubled pair puts at least one brace into unescaped, so empty means that there
            // was none.
            if (unescaped.empty()) {
                itemFormat = std::string_view(start, static_cast<std::size_t>(p - start));
            } else {
                unescaped.append(start, static_cast<std::size_t>(p - start));
                itemFormat = unescaped;
            }
        }
        if (p == end || *p != '}') ThrowFormatError();
        ++p;

        // The item is written straight into out and measured from here, which avoids a temporary
        // string. For the text "ab", "{0,5}" inserts three spaces at this position, while "{0,-5}"
        // appends them.
        const std::size_t itemStart = out.size();
        args[index].AppendTo(out, itemFormat);
        if (width > 0) {
            const std::size_t length = detail::Utf16Length(std::string_view(out).substr(itemStart));
            if (length < static_cast<std::size_t>(width)) {
                const std::size_t pad = static_cast<std::size_t>(width) - length;
                if (leftJustify)
                    out.append(pad, ' ');
                else
                    out.insert(itemStart, pad, ' ');
            }
        }
    }
}

} // namespace

void FormatCore(std::string& out, std::string_view format, const FormatArg* args, std::size_t count) {
    // Text that was in out before the call is kept on failure; only what this call added is
    // removed.
    const std::size_t restore = out.size();
    try {
        FormatItems(out, format, args, count);
    } catch (...) {
        out.resize(restore);  // no half-written text on failure
        throw;
    }
}

void FormatArg::AppendTo(std::string& out, std::string_view format) const {
    // _kind tells which union member was set, so each case may read only its own. Null, Bool,
    // Char, String and Object ignore the format.
    switch (_kind) {
    case Kind::Null:
        // Null adds no text and isn't an error; FormatItems can still pad it to a width.
        return;
    case Kind::Bool:
        out += _b ? "True" : "False";
        return;
    case Kind::Char:
        AppendChar(out, _c, _size);
        return;
    case Kind::Signed:
        // The value was widened to 64 bits, so its original size in bytes is passed along.
        detail::AppendSigned(out, _i, _size, format);
        return;
    case Kind::Unsigned:
        detail::AppendUnsigned(out, _u, _size, format);
        return;
    case Kind::Single:
        detail::AppendSingle(out, _f, format);
        return;
    case Kind::Double:
        detail::AppendDouble(out, _d, format);
        return;
    case Kind::String:
        out.append(_text.p, _text.n);
        return;
    case Kind::Enum:
        detail::AppendEnum(out, *_enum.info, _enum.bits, format);
        return;
    case Kind::Object:
        out += _object->ToString();
        return;
    case Kind::Custom:
        _custom.fn(out, _custom.value, format);
        return;
    }
}

} // namespace System
