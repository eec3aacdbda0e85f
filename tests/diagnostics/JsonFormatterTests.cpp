// The pretty-printer: line starts, strings, colour cycling and bad input.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "diagnostics/DebugTool/JsonFormatter.h"
#include "runtime/Exception.h"

using ModuleRuntime::DebugTool::JsonFormatter::FormatJson;
using Engine::Color;

namespace {
// White is the colour FormatJson uses when none are passed. The tag opens each output line and is
// never closed, so expected texts repeat W after each added break.
const std::string W = "<color=#FFFFFFFF>";
}

TEST(JsonFormatter, EmptyObjectTakesTwoLines) {
    EXPECT_EQ(FormatJson("{}"), W + "{\n" + W + "    \n" + W + "}");
}

TEST(JsonFormatter, NestedValuesBreakAfterCommasAndBrackets) {
    EXPECT_EQ(FormatJson(R"({"a":1,"b":[2,3]})"),
              W + "{\n" + W + "    \"a\": 1,\n" + W + "    \"b\": [\n" + W + "        2,\n" + W + "        3\n" + W +
                  "    ]\n" + W + "}");
}

TEST(JsonFormatter, PunctuationInsideStringsIsCopiedAlone) {
    struct Case { std::string in, out; };
    // In the last case three backslashes precede the quote: two pair off and the third escapes it,
    // so the next quote closes the string and the comma after it breaks the line.
    const Case cases[] = {
        {R"("a,b:c{d}[e]")", W + R"("a,b:c{d}[e]")"},
        // An escaped quote does not end the string.
        {R"("a\"b,c")", W + R"("a\"b,c")"},
        // An even run of backslashes leaves the quote a closing one.
        {R"(["a\\",1])", W + "[\n" + W + R"(    "a\\",)" + "\n" + W + "    1\n" + W + "]"},
        {R"(["a\\\"",1])", W + "[\n" + W + R"(    "a\\\"",)" + "\n" + W + "    1\n" + W + "]"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatJson(c.in), c.out) << c.in;
}

// The colour is picked by nesting level modulo the number of colours: the lines of [[1]] sit at
// levels 0, 1, 2, 1, 0, so level 2 is red again. A channel of 0.5 is written as hex 80.
TEST(JsonFormatter, ColoursCycleByLevel) {
    const std::string red = "<color=#FF0000FF>", half = "<color=#00800080>";
    const std::string out = FormatJson("[[1]]", {Color(1, 0, 0, 1), Color(0, 0.5f, 0, 0.5f)});
    EXPECT_EQ(out, red + "[\n" + half + "    [\n" + red + "        1\n" + half + "    ]\n" + red + "]");
}

// Blanks outside strings are kept on top of the added indent: four plus the input's one make five
// before "a". A newline from the input is copied bare, without a colour tag after it.
TEST(JsonFormatter, IndentedInputKeepsItsOwnBlanks) {
    EXPECT_EQ(FormatJson("{ \"a\" :1 }"), W + "{\n" + W + "     \"a\" : 1 \n" + W + "}");
    EXPECT_EQ(FormatJson("[\n1]"), W + "[\n" + W + "    \n1\n" + W + "]");
}

// A closing bracket with no partner takes the level below zero and raises. An empty colour list
// raises even for empty text.
TEST(JsonFormatter, BadLevelOrColoursRaise) {
    EXPECT_THROW(FormatJson("{}}"), System::ArgumentException);
    EXPECT_THROW(FormatJson("]"), System::ArgumentException);
    EXPECT_THROW(FormatJson("{}", {}), System::ArgumentException);
    EXPECT_THROW(FormatJson("", {}), System::ArgumentException);
    EXPECT_EQ(FormatJson(""), W);
}

TEST(JsonFormatter, RandomBytesEitherFormatOrRaiseArgumentErrors) {
    std::mt19937 rng(1234);
    const std::string alphabet = "{}[],:\"\\ a1\n\xE4\xB8\xAD";
    for (int round = 0; round < 2000; ++round) {
        std::string in;
        const int n = static_cast<int>(rng() % 64);
        for (int i = 0; i < n; ++i)
            in += (rng() % 4 == 0) ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
        try {
            const std::string out = FormatJson(in, {Color(1, 1, 1, 1), Color(0, 0, 0, 1)});
            // Every input byte is copied, in order.
            std::size_t at = 0;
            // The search moves past each match, so the input must appear in the output as a
            // subsequence; added tags and indents are skipped.
            for (char c : in) {
                at = out.find(c, at);
                ASSERT_NE(at, std::string::npos);
                ++at;
            }
        } catch (const System::ArgumentException&) {
        }
    }
}
