// Utility::Text: plain composite formatting, the helper of each arity receiving typed
// arguments, the null-format refusal, colour wrapping and the three small text helpers.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/describe/enum.hpp>

#include "runtime/Exception.h"
#include "utility/Text/Text.h"

using ModuleRuntime::ITextHelper;
using Text = ModuleRuntime::Utility::Text;

namespace TextTests {
// The describe macro must stand in the enum's own namespace to be found. It supplies the names,
// which is why Fruit::Pear formats as "Pear" and not as 1.
enum class Fruit { Apple, Pear };
BOOST_DESCRIBE_ENUM(Fruit, Apple, Pear)
} // namespace TextTests

namespace {

using TextTests::Fruit;

// Answers "<arity>:" + the plain formatting of what it received, so a test sees both which
// operation was reached and that the arguments kept their types.
class RecordingHelper : public virtual ITextHelper {
public:
    // A plain int is enough, since within each test only one thread calls Format.
    int calls = 0;
    // Makes Answer throw after it has counted the call.
    bool fail = false;

// Each list extends the one before it, so MR_ARGS_3 expands to the parameters a0, a1 and a2.
#define MR_ARGS_1 const Arg& a0
#define MR_ARGS_2 MR_ARGS_1, const Arg& a1
#define MR_ARGS_3 MR_ARGS_2, const Arg& a2
#define MR_ARGS_4 MR_ARGS_3, const Arg& a3
#define MR_ARGS_5 MR_ARGS_4, const Arg& a4
#define MR_ARGS_6 MR_ARGS_5, const Arg& a5
#define MR_ARGS_7 MR_ARGS_6, const Arg& a6
#define MR_ARGS_8 MR_ARGS_7, const Arg& a7
#define MR_ARGS_9 MR_ARGS_8, const Arg& a8
#define MR_ARGS_10 MR_ARGS_9, const Arg& a9
#define MR_ARGS_11 MR_ARGS_10, const Arg& a10
#define MR_ARGS_12 MR_ARGS_11, const Arg& a11
#define MR_ARGS_13 MR_ARGS_12, const Arg& a12
#define MR_ARGS_14 MR_ARGS_13, const Arg& a13
#define MR_ARGS_15 MR_ARGS_14, const Arg& a14
#define MR_ARGS_16 MR_ARGS_15, const Arg& a15
// The matching argument names, built up the same way, so that an override can put its parameters
// into an array.
#define MR_NAMES_1 a0
#define MR_NAMES_2 MR_NAMES_1, a1
#define MR_NAMES_3 MR_NAMES_2, a2
#define MR_NAMES_4 MR_NAMES_3, a3
#define MR_NAMES_5 MR_NAMES_4, a4
#define MR_NAMES_6 MR_NAMES_5, a5
#define MR_NAMES_7 MR_NAMES_6, a6
#define MR_NAMES_8 MR_NAMES_7, a7
#define MR_NAMES_9 MR_NAMES_8, a8
#define MR_NAMES_10 MR_NAMES_9, a9
#define MR_NAMES_11 MR_NAMES_10, a10
#define MR_NAMES_12 MR_NAMES_11, a11
#define MR_NAMES_13 MR_NAMES_12, a12
#define MR_NAMES_14 MR_NAMES_13, a13
#define MR_NAMES_15 MR_NAMES_14, a14
#define MR_NAMES_16 MR_NAMES_15, a15
// Defines the Format override for n arguments. FormatCore wants a pointer and a count, so the
// separate parameters are first gathered into a local array.
#define MR_OVERRIDE(n)                                                       \
    std::string Format(std::string_view format, MR_ARGS_##n) override {      \
        const Arg list[] = {MR_NAMES_##n};                                   \
        return Answer(n, format, list);                                      \
    }
    MR_OVERRIDE(1) MR_OVERRIDE(2) MR_OVERRIDE(3) MR_OVERRIDE(4) MR_OVERRIDE(5) MR_OVERRIDE(6) MR_OVERRIDE(7)
    MR_OVERRIDE(8) MR_OVERRIDE(9) MR_OVERRIDE(10) MR_OVERRIDE(11) MR_OVERRIDE(12) MR_OVERRIDE(13) MR_OVERRIDE(14)
    MR_OVERRIDE(15) MR_OVERRIDE(16)

private:
    // The arity prefix comes from the override that was reached, not from the format. With
    // "{0}{1}" and the arguments 0 and 1 the answer is "2:01".
    std::string Answer(int arity, std::string_view format, const Arg* args) {
        ++calls;
        if (fail) throw std::runtime_error("helper failed");
        std::string out = std::to_string(arity) + ":";
        // FormatCore appends to out, so the prefix written before it is kept.
        System::FormatCore(out, format, args, static_cast<std::size_t>(arity));
        return out;
    }
};

// The helper is shared by all of Text. One left installed would prefix the results of the next
// test, so it is removed after each.
class UtilityText : public ::testing::Test {
protected:
    void TearDown() override { Text::SetTextHelper(nullptr); }
};

// "{0}{1}...{n-1}" with the arguments 0..n-1, through Format of that arity.
template <std::size_t... I>
std::string FormatIndices(std::index_sequence<I...>) {
    std::string format;
    ((format += "{" + std::to_string(I) + "}"), ...);
    // The index pack is expanded twice: for N = 3 the fold above builds "{0}{1}{2}" and this
    // passes 0, 1, 2 as ints, which selects the overload with three arguments.
    return Text::Format(format, static_cast<int>(I)...);
}
template <std::size_t N>
std::string FormatArity() {
    return FormatIndices(std::make_index_sequence<N>());
}

// The text expected from FormatIndices. From 10 on a number adds two characters, so Digits(11) is
// "012345678910".
std::string Digits(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += std::to_string(i);
    return s;
}

// The arity is a template argument, so a loop over a run-time n cannot choose it directly. This
// table bridges the two: entry n - 1 calls Format with n arguments.
const std::vector<std::function<std::string()>>& EveryArity() {
    static const std::vector<std::function<std::string()>> calls = {
        FormatArity<1>, FormatArity<2>, FormatArity<3>, FormatArity<4>, FormatArity<5>, FormatArity<6>,
        FormatArity<7>, FormatArity<8>, FormatArity<9>, FormatArity<10>, FormatArity<11>, FormatArity<12>,
        FormatArity<13>, FormatArity<14>, FormatArity<15>, FormatArity<16>,
    };
    return calls;
}

TEST_F(UtilityText, PlainFormattingWithoutAHelper) {
    EXPECT_EQ(Text::Format("{0}, {1}", "a", "b"), "a, b");
    EXPECT_EQ(Text::Format("{0:D2}:{1:D2}", 5, 7), "05:07");
    // X2 gives two upper-case hex digits: 10 becomes 0A and 255 becomes FF.
    EXPECT_EQ(Text::Format("{0:X2}{1:X2}", 10, 255), "0AFF");
    EXPECT_EQ(Text::Format("Reference type '{0}' is invalid.", std::string("Game.Foo")),
              "Reference type 'Game.Foo' is invalid.");
    // Doubled braces stand for literal ones, so "{{{0}}}" is a brace, the argument and a brace. A
    // positive width aligns right, a negative one left.
    EXPECT_EQ(Text::Format("{{{0}}} [{0,4}] [{0,-4}]", 'x'), "{x} [   x] [x   ]");
    // Each type keeps its own text form: a bool is capitalised, and an enum gives its name.
    EXPECT_EQ(Text::Format("{0} {1} {2} {3}", true, 1.5f, Fruit::Pear, 0.1), "True 1.5 Pear 0.1");
    for (int n = 1; n <= 16; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(EveryArity()[static_cast<std::size_t>(n - 1)](), Digits(n));
    }
}

TEST_F(UtilityText, PlainFormattingRaisesTheFormatError) {
    // The three ways to fail: an index without an argument, a placeholder that is never closed,
    // and a lone closing brace.
    EXPECT_THROW(Text::Format("{1}", 1), System::FormatException);
    EXPECT_THROW(Text::Format("{0", 1), System::FormatException);
    EXPECT_THROW(Text::Format("}", 1), System::FormatException);
}

TEST_F(UtilityText, NullFormatIsRefusedBeforeAnyHelper) {
    auto helper = std::make_shared<RecordingHelper>();
    const char* nullText = nullptr;
    const std::optional<std::string> none;
    // The refusal has to be the same with and without a helper, for each kind of null: a null char
    // pointer, an empty optional and the nullptr literal.
    for (bool installed : {false, true}) {
        SCOPED_TRACE(installed);
        Text::SetTextHelper(installed ? helper : nullptr);
        const std::vector<std::function<void()>> calls = {
            [&] { Text::Format(nullText, 1); },
            [&] { Text::Format(none, 1, 2); },
            [&] { Text::Format(nullptr, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16); },
        };
        for (const auto& call : calls) {
            try {
                call();
                // ADD_FAILURE lets the remaining calls run, whereas FAIL would leave the test at
                // the first one.
                ADD_FAILURE() << "no error";
            } catch (const System::InvalidOperationException& e) {
                EXPECT_STREQ(e.what(), "Format is invalid.");
            }
        }
    }
    // Zero calls after both rounds means the check comes before the helper is asked. The second
    // round leaves the helper installed, which is why the empty text below answers "1:".
    EXPECT_EQ(helper->calls, 0);
    // An empty text is not null.
    EXPECT_EQ(Text::Format(std::optional<std::string>(""), 1), "1:");
}

TEST_F(UtilityText, EachArityReachesTheHelperOfThatArityAndItsAnswerIsReturned) {
    auto helper = std::make_shared<RecordingHelper>();
    Text::SetTextHelper(helper);
    for (int n = 1; n <= 16; ++n) {
        SCOPED_TRACE(n);
        // For n = 3 the answer is "3:012": the prefix proves the overload, the digits prove the
        // order of the arguments.
        EXPECT_EQ(EveryArity()[static_cast<std::size_t>(n - 1)](), std::to_string(n) + ":" + Digits(n));
    }
    // One call for each arity. The typed call below is the 17th, and the count must stay there
    // once the helper is removed.
    EXPECT_EQ(helper->calls, 16);

    // The helper sees typed values: the specifiers still apply and the enum keeps its name.
    EXPECT_EQ(Text::Format("{0:D3}|{1:F1}|{2}|{3:X2}", 7, 2.71f, Fruit::Apple, static_cast<unsigned char>(171)),
              "4:007|2.7|Apple|AB");

    Text::SetTextHelper(nullptr);
    EXPECT_EQ(Text::Format("{0}", 5), "5");
    EXPECT_EQ(helper->calls, 17);
}

TEST_F(UtilityText, AHelpersFailureReachesTheCaller) {
    auto helper = std::make_shared<RecordingHelper>();
    helper->fail = true;
    Text::SetTextHelper(helper);
    // The exception keeps its own type; it is neither swallowed nor replaced by plain formatting.
    EXPECT_THROW(Text::Format("{0}", 1), std::runtime_error);
}

// A helper replaced on another thread stays alive until the calls that took it return.
TEST_F(UtilityText, ReplacingTheHelperWhileOtherThreadsFormatIsSafe) {
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        // Odd steps install a new helper and even steps remove it. The test keeps no reference of
        // its own, so a call still running on a replaced helper depends on the reference that
        // Format holds.
        for (int i = 0; i < 2000; ++i) Text::SetTextHelper(i % 2 ? std::make_shared<RecordingHelper>() : nullptr);
        stop = true;
    });
    int plain = 0, helped = 0;
    // At least one call even when the swapper is done before this thread gets going.
    do {
        std::string s = Text::Format("{0}", 42);
        // Both answers are valid, as the swap may fall before or after the call takes its helper.
        // Any other text means that the two were mixed.
        if (s == "42") ++plain;
        else if (s == "1:42") ++helped;
        else ADD_FAILURE() << s;
    } while (!stop);
    // The join has to come before the thread object is destroyed, since destroying a joinable
    // thread ends the process.
    swapper.join();
    EXPECT_GT(plain + helped, 0);
}

TEST_F(UtilityText, FormatColor) {
    EXPECT_EQ(Text::FormatColor("hi", "red"), "<color=red>hi</color>");
    EXPECT_EQ(Text::FormatColor("", "#00ff00"), "<color=#00ff00></color>");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Engine::Color color;
        const char* digits;
    };
    // Each channel is limited to 0..1, scaled to 255 and rounded, then written as two hex digits
    // in the order red, green, blue, alpha. 0.5 gives 127.5 and so 80; 0.25 gives 63.75 and so 40;
    // NaN counts as 0.
    const Case cases[] = {
        {{1, 0.5f, 0, 1}, "FF8000FF"},
        {{0, 0, 0, 0}, "00000000"},  // no white substitute here
        {{2, -1, nan, 1e30f}, "FF0000FF"},
        {{0.25f, 0.75f, 1, 0.1f}, "40BFFF1A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digits);
        EXPECT_EQ(Text::FormatColor("x", c.color), std::string("<color=#") + c.digits + ">x</color>");
    }
}

TEST_F(UtilityText, SplitCamelCase) {
    // A blank goes before every ASCII capital except one at the very start, so runs of capitals
    // are split letter by letter and "A B" ends up with two blanks.
    const std::pair<const char*, const char*> cases[] = {
        {"PlayerHealthBar", "Player Health Bar"},
        {"UIPanel", "U I Panel"},
        {"", ""},
        {"lower", "lower"},
        {"A B", "A  B"},                   // existing blanks are not considered
        {"xY", "x Y"},
        {"ÄpfelBaum", "Äpfel Baum"},       // only ASCII capitals
        {"面板Panel", "面板 Panel"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Text::SplitCamelCase(in), out) << in;
}

TEST_F(UtilityText, GetSubstringCountsUtf16Units) {
    struct Case {
        const char* text;
        int count;
        const char* expected;
    };
    // A count beyond the end returns the whole text. Each of the Chinese characters is one unit
    // although it takes three bytes in UTF-8, while the emoji is a pair of two units and is
    // dropped whole when only one is allowed.
    const Case cases[] = {
        {"abc", 5, "abc"}, {"abc", 3, "abc"}, {"abc", 2, "ab"},  {"abc", 0, ""},
        {"", 2, ""},       {"", -1, ""},      {"你好世界", 2, "你好"},
        {"😀x", 1, ""},  // never half a surrogate pair
        {"😀x", 2, "😀"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text::GetSubstring(c.text, c.count), c.expected) << c.text << " " << c.count;
    // A negative count is an error only when there is text; the table above expects "" for an
    // empty text with -1.
    EXPECT_THROW(Text::GetSubstring("abc", -1), System::ArgumentOutOfRangeException);
}

TEST_F(UtilityText, GetLowerStringLowersOnlyAnUpperCaseFirstUnit) {
    // Only the first unit changes, so "ÉCLAIR" keeps its other capitals. The mapping goes beyond
    // ASCII and includes the title-case letter ǅ and the Roman numerals, while an emoji, whose
    // first unit is half of a pair, is left as it is.
    const std::pair<const char*, const char*> cases[] = {
        {"Name", "name"}, {"name", "name"}, {"1abc", "1abc"}, {"", ""},      {"N", "n"},
        {"ÉCLAIR", "éCLAIR"}, {"Σx", "σx"}, {"你好", "你好"},   {"😀A", "😀A"},
        {"ȘA", "șA"}, {"ǄX", "ǆX"}, {"ǅX", "ǆX"}, {"ḀB", "ḁB"}, {"ⅠⅡ", "ⅰⅡ"}, {"ႠA", "ⴀA"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Text::GetLowerString(in), out) << in;
}

} // namespace
