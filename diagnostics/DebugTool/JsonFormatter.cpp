/*
 * Re-indents JSON in one pass over the text. FormatJson copies plain runs whole and reacts to
 * quotes, brackets, commas and colons, while LineStarts supplies the colour tag and blanks for
 * each new line. Brackets and commas inside strings are left alone, which rests on the inString
 * and escaped flags. Blanks and line breaks already outside strings are copied too, so compact
 * input gives the cleanest result.
 */
#include "diagnostics/DebugTool/JsonFormatter.h"

#include <cstdio>

#include "runtime/Exception.h"

namespace ModuleRuntime::DebugTool::JsonFormatter {

namespace {

constexpr char NewLine = '\n';

std::string ColorText(Engine::Color color) {
    const Engine::Color32 c(color);
    // One '#', eight hex digits and the terminating zero make exactly 10.
    char buffer[10];
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X%02X", c.r, c.g, c.b, c.a);
    return buffer;
}

// Line starts by level, built once each.
class LineStarts {
public:
    explicit LineStarts(const std::vector<Engine::Color>& colors) {
        _colors.reserve(colors.size());
        for (const auto& c : colors) _colors.push_back(ColorText(c));
    }

    // The reference holds only until a deeper level is asked for, since growing _starts may move
    // its strings.
    const std::string& operator()(int level) {
        if (level < 0)
            throw System::ArgumentException("The input closes more brackets than it opens.", "json");
        while (static_cast<int>(_starts.size()) <= level) {
            const int n = static_cast<int>(_starts.size());
            std::string start = "<color=";
            // With two colours, level 2 takes colour 0 again, followed by 8 blanks.
            start += _colors[static_cast<std::size_t>(n) % _colors.size()];
            start += '>';
            start.append(static_cast<std::size_t>(n) * 4, ' ');
            _starts.push_back(std::move(start));
        }
        return _starts[static_cast<std::size_t>(level)];
    }

private:
    std::vector<std::string> _colors;
    std::vector<std::string> _starts;
};

} // namespace

std::string FormatJson(std::string_view json) {
    static const std::vector<Engine::Color> white{Engine::Color(1, 1, 1, 1)};
    return FormatJson(json, white);
}

std::string FormatJson(std::string_view json, const std::vector<Engine::Color>& indentationColors) {
    if (indentationColors.empty())
        throw System::ArgumentException("At least one indentation colour is needed.", "indentationColors");
    LineStarts lineStart(indentationColors);
    std::string out;
    out.reserve(json.size() + json.size() / 2 + 32);
    int level = 0;
    bool inString = false;
    bool escaped = false;  // inside a string, after an odd run of backslashes
    out += lineStart(0);

    std::size_t i = 0;
    const std::size_t n = json.size();
    while (i < n) {
        // Runs of characters nothing reacts to are copied at once.
        std::size_t j = i;
        if (inString) {
            while (j < n && json[j] != '"' && json[j] != '\\') ++j;
            // Any ordinary character uses up a pending backslash: in \n" the n clears the flag, so
            // the quote ends the string.
            if (j > i) escaped = false;
        } else {
            while (j < n) {
                const char c = json[j];
                if (c == '"' || c == '{' || c == '[' || c == '}' || c == ']' || c == ',' || c == ':') break;
                ++j;
            }
        }
        out.append(json.data() + i, j - i);
        if (j == n) break;
        const char c = json[j];
        i = j + 1;
        if (inString) {
            out += c;
            if (c == '\\') {
                // Toggling handles pairs: after two backslashes the flag is off again and a
                // following quote closes the string.
                escaped = !escaped;
            } else {  // a quote
                if (!escaped) inString = false;
                escaped = false;
            }
            continue;
        }
        switch (c) {
        case '"':
            out += c;
            inString = true;
            escaped = false;
            break;
        case '{':
        case '[':
            out += c;
            out += NewLine;
            out += lineStart(++level);
            break;
        case '}':
        case ']':
            out += NewLine;
            // The level drops first, so the bracket lines up with the line that opened it; going
            // below 0 throws here.
            out += lineStart(--level);
            out += c;
            break;
        case ',':
            out += c;
            out += NewLine;
            out += lineStart(level);
            break;
        default:  // ':'
            out += c;
            out += ' ';
            break;
        }
    }
    return out;
}

} // namespace ModuleRuntime::DebugTool::JsonFormatter
