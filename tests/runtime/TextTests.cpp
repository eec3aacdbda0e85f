/*
 * Checks string functions that hold text as UTF-8 bytes but count, cut, search and compare it in
 * UTF-16 code units, as .NET strings do. Bytes that do not decode are read as U+FFFD throughout,
 * so two different bad bytes compare equal, hash alike and match each other in searches. Most
 * tests are a table of cases with one loop that runs each row through the functions and names the
 * row on failure. The last test replaces hand-picked rows with generated byte strings and checks
 * that the functions agree with one another. The tests share only constants, so they can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_map>

#include "runtime/Exception.h"
#include "runtime/Text.h"

using namespace System;
using namespace System::Utf16;

namespace {
// "\uFFFD" as UTF-8, which is what any invalid sequence comes out as.
const std::string R = "\xEF\xBF\xBD";

// Valid UTF-8 survives a round trip through UTF-16 unchanged.
bool IsValidUtf8(const std::string& s) { return ToUtf8(ToUtf16(s)) == s; }
} // namespace

// Checks each count twice: Length on the bytes and the size of the converted string. The two must
// agree, because positions taken from one are used as indexes into the other.
TEST(Utf16, LengthCountsCodeUnits) {
    struct Case {
        std::string text;
        int length;
    };
    // A bad sequence counts one unit for each maximal subpart, not one for each byte or one for
    // the whole. F0 9F 98 is a good start of a four-byte character, so it is one unit. In ED A0 80
    // the A0 may not follow ED, so no prefix longer than a byte is valid and the result is three.
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"你好", 2},
        {"😀", 2},
        {"a😀b", 4},
        {"\xFF", 1},
        {"a\x80", 2},
        {"\xE4\xBD", 1},              // 你 cut short: one maximal subpart
        {"\xE4\xBD" "a", 2},
        {"\xF0\x9F\x98", 1},          // 😀 cut short
        {"\xED\xA0\x80", 3},          // an encoded surrogate is not UTF-8
        {"\xC0\xAF", 2},              // overlong
        {"\xF4\x90\x80\x80", 4},      // beyond U+10FFFF
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Length(c.text), c.length);
        EXPECT_EQ(ToUtf16(c.text).size(), static_cast<std::size_t>(c.length));
    }
}

TEST(Utf16, ConversionsReplaceWhatCannotBeRepresented) {
    EXPECT_EQ(ToUtf16("a😀你"), u"a\U0001F600你");
    // The literal is split before the a because a hex escape takes every hex digit that follows.
    // Written in one piece, BD and a would be read as a single escape too large for a char.
    EXPECT_EQ(ToUtf16("\xE4\xBD" "a\xFF"), u"\uFFFDa\uFFFD");
    EXPECT_EQ(ToUtf8(u"a\U0001F600你"), "a😀你");
    // Lone halves of a pair, at either end or in the middle.
    EXPECT_EQ(ToUtf8(std::u16string(u"a") + char16_t(0xD83D) + u"b" + char16_t(0xDE00)), "a" + R + "b" + R);
    // The halves are in the wrong order, low before high, so they do not form a pair and each
    // becomes its own U+FFFD. They are built from char16_t values because a universal character
    // name may not denote a surrogate.
    EXPECT_EQ(ToUtf8(std::u16string(1, char16_t(0xDE00)) + char16_t(0xD83D)), R + R);
}

// A cut that falls inside a surrogate pair moves back to the start of the pair, since half a pair
// has no valid UTF-8 form.
TEST(Utf16, SubstringCutsInUnitsAndKeepsPairsWhole) {
    struct Case {
        std::string text;
        int start, length;
        std::string expected;
    };
    // In a😀b the units are a at 0, the pair at 1 and 2, and b at 3. For start 2 and length 2 the
    // end is 4, taken from the start as given; only then does the start move back to 1, which
    // yields 😀b. Taking the end from the moved start would give 3 and lose the b.
    const Case cases[] = {
        {"你好世界", 1, 2, "好世"},
        {"你好世界", 4, 0, ""},
        {"a😀b", 0, 1, "a"},
        {"a😀b", 0, 2, "a"},      // end between the halves moves back
        {"a😀b", 0, 3, "a😀"},
        {"a😀b", 2, 2, "😀b"},    // start between the halves moves back
        {"a😀b", 3, 1, "b"},
        {"😀😀", 1, 2, "😀"},
        {"ab\xFF" "c", 2, 1, R},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " " + std::to_string(c.start) + "," + std::to_string(c.length));
        EXPECT_EQ(Substring(c.text, c.start, c.length), c.expected);
    }
    EXPECT_EQ(Substring("你好😀", 1), "好😀");
    EXPECT_EQ(Substring("你好😀", 3), "😀");
    // A start equal to the length is allowed and gives an empty string; one past it is an error.
    EXPECT_EQ(Substring("你好😀", 4), "");

    // Whatever the cut, nothing is lost and no prefix grows past its length.
    const std::string mixed = "a😀你\xFF😀b";
    // The end of the head and the start of the tail are the same position, so both must move back
    // alike or a character would be dropped or doubled. With k = 2 the head is a and the tail
    // starts with the whole 😀. The head is then one unit short of k, hence the check for at most
    // k.
    for (int k = 0; k <= Length(mixed); ++k) {
        SCOPED_TRACE(k);
        auto head = Substring(mixed, 0, k);
        EXPECT_EQ(head + Substring(mixed, k), "a😀你" + R + "😀b");
        EXPECT_LE(Length(head), k);
    }
}

// The text has three units, so start 4 is out of range although the string is five bytes long. The
// messages are compared in full, parameter name included, so rewording one fails here.
TEST(Utf16, SubstringRangeErrorsAsDotNet) {
    struct Case {
        int start, length;  // length < -100: the one-argument form
        const char* message;
    };
    // With start 1 and length 0x7FFFFFFF, adding the two as int would overflow, so the range check
    // has to reach its answer without that sum.
    const Case cases[] = {
        {-1, 1, "StartIndex cannot be less than zero. (Parameter 'startIndex')"},
        {4, 0, "startIndex cannot be larger than length of string. (Parameter 'startIndex')"},
        {0, -1, "Length cannot be less than zero. (Parameter 'length')"},
        {2, 2, "Index and length must refer to a location within the string. (Parameter 'length')"},
        {1, 0x7FFFFFFF, "Index and length must refer to a location within the string. (Parameter 'length')"},
        {-1, -1000, "StartIndex cannot be less than zero. (Parameter 'startIndex')"},
        {4, -1000, "startIndex cannot be larger than length of string. (Parameter 'startIndex')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            if (c.length < -100) Substring("a😀", c.start);
            else Substring("a😀", c.start, c.length);
            // Reached only if Substring returns normally. It records the failure without leaving
            // the test, so the remaining rows still run.
            ADD_FAILURE() << "no error";
        } catch (const ArgumentOutOfRangeException& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

TEST(Utf16, IndexOfAndCharAtInUnits) {
    struct Case {
        std::string text, value;
        int index;
    };
    // Positions are units, not bytes: x after 😀 is at 2, though it is the fifth byte. An empty
    // value is found at 0, even in an empty text. Searching for FE finds FF at 1, because both
    // read as U+FFFD.
    const Case cases[] = {
        {"你好世界", "世界", 2},
        {"😀x", "x", 2},
        {"abc", "", 0},
        {"", "", 0},
        {"abc", "d", -1},
        {"ab", "abc", -1},
        {"a\xFF" "b", "b", 2},
        {"€", "\x82\xAC", -1},  // bytes of a valid character are not that character
        {"a\xFF" "b", "\xFE", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.value);
        EXPECT_EQ(IndexOf(c.text, c.value), c.index);
    }

    // Unlike Substring, CharAt does not keep pairs whole: indexes 1 and 2 return the high and the
    // low half of the same 😀.
    EXPECT_EQ(CharAt("a😀", 0), u'a');
    EXPECT_EQ(CharAt("a😀", 1), char16_t(0xD83D));
    EXPECT_EQ(CharAt("a😀", 2), char16_t(0xDE00));
    EXPECT_EQ(CharAt("好", 0), u'好');
    // Index 3 equals the length and is already an error here, whereas Substring accepts it as a
    // start.
    EXPECT_THROW(CharAt("a😀", 3), IndexOutOfRangeException);
    EXPECT_THROW(CharAt("a😀", -1), IndexOutOfRangeException);
}

TEST(Utf16, OrdinalComparisonIsUtf16Order) {
    // Only the sign of a comparison is promised, so the results are reduced to -1, 0 or 1 before
    // they are checked.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    struct Case {
        std::string a, b;
        int ordinal, ignoreCase;
    };
    // U+FFFF against 😀 tells unit order from byte order: as units FFFF is above D83D, but as UTF-8
    // the lead byte EF is below F0. The sigma row needs both σ and final ς to fold to Σ, which
    // works when folding to upper case and would fail when folding to lower.
    const Case cases[] = {
        {"a", "b", -1, -1},
        {"abc", "ab", 1, 1},
        {"abc", "abc", 0, 0},
        {"\xEF\xBF\xBF", "😀", 1, 1},  // U+FFFF sorts after a surrogate pair in UTF-16
        {"HELLO", "hello", -1, 0},
        {"ПРИВЕТ", "привет", -1, 0},
        {"ÀÉÎÿ", "àéîŸ", -1, 0},
        {"ΣΑΣ", "σας", -1, 0},
        {"I", "ı", -1, -1},          // the dotless i keeps its case
        {"Ｆｕｌｌ", "ＦＵＬＬ", 1, 0},
        {"你好", "你好", 0, 0},
        {"\xFF", "\xFE", 0, 0},      // both read as U+FFFD
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        EXPECT_EQ(sign(CompareOrdinal(c.a, c.b)), c.ordinal);
        EXPECT_EQ(sign(CompareOrdinalIgnoreCase(c.a, c.b)), c.ignoreCase);
        EXPECT_EQ(EqualsOrdinal(c.a, c.b), c.ordinal == 0);
        EXPECT_EQ(EqualsOrdinalIgnoreCase(c.a, c.b), c.ignoreCase == 0);
        // Equal strings must have equal hashes, or hashed lookups would miss them. Nothing is
        // checked for unequal strings, since those may collide.
        if (c.ordinal == 0) {
            EXPECT_EQ(HashOrdinal(c.a), HashOrdinal(c.b));
        }
        if (c.ignoreCase == 0) {
            EXPECT_EQ(HashOrdinalIgnoreCase(c.a), HashOrdinalIgnoreCase(c.b));
        }
    }

    std::vector<std::string> sorted = {"\xEF\xBF\xBF", "😀", "b", "a"};
    // The order must match CompareOrdinal, so U+FFFF comes last; sorting by bytes would put 😀
    // there.
    std::sort(sorted.begin(), sorted.end(), OrdinalLess{});
    EXPECT_EQ(sorted, (std::vector<std::string>{"a", "b", "😀", "\xEF\xBF\xBF"}));

    // The hasher and the equality must fold case in the same way. If only the equality folded, the
    // lookup could go to another bucket and miss the entry.
    std::unordered_map<std::string, int, OrdinalIgnoreCaseHash, OrdinalIgnoreCaseEqual> map;
    map["Config.Δelta"] = 1;
    EXPECT_EQ(map.count("CONFIG.δELTA"), 1u);
    EXPECT_EQ(map.count("Config.Delta"), 0u);
}

TEST(Utf16, StartsWithAndEndsWithWholeCharacters) {
    struct Case {
        std::string text, value;
        bool starts, ends;
    };
    // The comparison is by decoded characters, so E2, the first byte of €, is no prefix of it:
    // alone it reads as U+FFFD. An empty value matches at both ends.
    const Case cases[] = {
        {"你好世界", "你好", true, false},
        {"你好世界", "世界", false, true},
        {"abc", "", true, true},
        {"", "a", false, false},
        {"€", "\xE2", false, false},        // a lead byte is not a prefix character
        {"€", "\x82\xAC", false, false},
        {"a\xFF", "\xFE", false, true},
        {"😀", "😀", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.value);
        EXPECT_EQ(StartsWith(c.text, c.value), c.starts);
        EXPECT_EQ(EndsWith(c.text, c.value), c.ends);
    }
}

TEST(Utf16, CaseMappingInvariant) {
    struct Case {
        std::string text, upper, lower;
    };
    // The mapping is one character to one, so ß stays as it is instead of growing to SS. İ and ı
    // are left alone both ways, while ς goes up to Σ and never appears when lowering Σ.
    const Case cases[] = {
        {"abcXYZ09", "ABCXYZ09", "abcxyz09"},
        {"straße", "STRAßE", "straße"},
        {"ÿÀé", "ŸÀÉ", "ÿàé"},
        {"Привет Ёж", "ПРИВЕТ ЁЖ", "привет ёж"},
        {"Σας άέ", "ΣΑΣ ΆΈ", "σας άέ"},
        {"ıİi", "ıİI", "ıİi"},
        {"你好😀", "你好😀", "你好😀"},
        {"ｆｕｌｌ", "ＦＵＬＬ", "ｆｕｌｌ"},
        {"\xFF" "a", R + "A", R + "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ToUpperInvariant(c.text), c.upper);
        EXPECT_EQ(ToLowerInvariant(c.text), c.lower);
    }
    // Both mappings are settled after one step, and a letter and its lower case compare equal
    // ignoring case, but for the capitals that lower-case into another letter's pair (the
    // Kelvin, Ohm and Angstrom signs, ϴ and ẞ), which .NET's invariant ignore-case also keeps
    // apart.
    for (char32_t c = 0; c < 0x10000; ++c) {
        // These are the overloads for a single code point. The loop covers U+0000 to U+FFFF,
        // surrogate values included, which no string could carry through.
        char32_t u = ToUpperInvariant(c), l = ToLowerInvariant(c);
        EXPECT_EQ(ToUpperInvariant(u), u) << std::hex << unsigned(c);
        EXPECT_EQ(ToLowerInvariant(l), l) << std::hex << unsigned(c);
        // The Kelvin sign shows why these are left out: it lowers to k, and k goes up to the plain
        // K, but the sign itself stays unchanged when upper-cased, so the two results differ.
        if (c != 0x2126 && c != 0x212A && c != 0x212B && c != 0x3F4 && c != 0x1E9E) {
            EXPECT_EQ(ToUpperInvariant(l), u) << std::hex << unsigned(c);
        }
    }
}

// Unicode's simple case mapping over a few letters of each block the runtime's own ranges
// used to miss, and beyond the BMP.
TEST(Utf16, CaseMappingCoversEveryScript) {
    struct Case {
        const char* block;
        char32_t lower, upper;
    };
    // Each row is checked in both directions, so a letter fits here only if its two mappings are
    // inverse to each other. The title case letter ǅ has a different partner each way and is
    // checked after the loop.
    const Case cases[] = {
        {"Latin Extended-B", 0x0219, 0x0218},  // ș
        {"Latin Extended-B", 0x01C6, 0x01C4},  // ǆ (the title case ǅ lowers to it too)
        {"Latin Extended-B", 0x0180, 0x0243},  // ƀ
        {"IPA Extensions", 0x0253, 0x0181},    // ɓ
        {"Greek", 0x03F3, 0x037F},             // ϳ
        {"Cyrillic Supplement", 0x0523, 0x0522},
        {"Georgian", 0x10D0, 0x1C90},          // ა, Mtavruli
        {"Cherokee", 0xAB70, 0x13A0},
        {"Latin Extended Additional", 0x1E01, 0x1E00},  // ḁ
        {"Latin Extended Additional", 0x1EF9, 0x1EF8},  // ỹ
        {"Greek Extended", 0x1F00, 0x1F08},
        {"Number Forms", 0x2170, 0x2160},      // ⅰ
        {"Enclosed Alphanumerics", 0x24D0, 0x24B6},  // ⓐ
        {"Glagolitic", 0x2C30, 0x2C00},
        {"Coptic", 0x2C81, 0x2C80},
        {"Cyrillic Extended-B", 0xA641, 0xA640},
        {"Latin Extended-D", 0xA723, 0xA722},
        {"Deseret", 0x10428, 0x10400},
        {"Adlam", 0x1E922, 0x1E900},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        EXPECT_EQ(ToUpperInvariant(c.lower), c.upper) << std::hex << unsigned(c.lower);
        EXPECT_EQ(ToLowerInvariant(c.upper), c.lower) << std::hex << unsigned(c.upper);
    }
    EXPECT_EQ(ToLowerInvariant(0x01C5), 0x01C6);
    EXPECT_EQ(ToUpperInvariant(0x01C5), 0x01C4);
    EXPECT_EQ(ToUpperInvariant("ș ǆ ḁ ⅰ"), "Ș Ǆ Ḁ Ⅰ");
    // The last letter lies beyond the BMP and takes two units, so the string has to be mapped by
    // code point. Mapping each surrogate alone would leave it unchanged.
    EXPECT_EQ(ToLowerInvariant("Ș Ǆ Ḁ Ⅰ 𐐀"), "ș ǆ ḁ ⅰ 𐐨");
    EXPECT_TRUE(EqualsOrdinalIgnoreCase("ș ǆ ḁ ⅰ", "Ș Ǆ Ḁ Ⅰ"));
    EXPECT_EQ(HashOrdinalIgnoreCase("ǆⓐ"), HashOrdinalIgnoreCase("Ǆⓐ"));
    EXPECT_LT(CompareOrdinalIgnoreCase("ḁ", "Ḃ"), 0);
    EXPECT_FALSE(EqualsOrdinalIgnoreCase("k", "\u212A"));  // the Kelvin sign is not a K
}

TEST(Utf16, TrimAndWhiteSpace) {
    struct Case {
        std::string text, trimChars, both, start, end;
    };
    // An empty trimChars means white space. Otherwise it is a set, not a sequence: the slash and
    // backslash row removes slashes though no backslash is there. Characters inside the text stay,
    // like the middle dash of a-b.
    const Case cases[] = {
        {"  你好 \t\n", "", "你好", "你好 \t\n", "  你好"},
        {"\u3000全角\u3000", "", "全角", "全角\u3000", "\u3000全角"},
        {"\u00A0x\u2028", "", "x", "x\u2028", "\u00A0x"},
        {"\u200Bx", "", "\u200Bx", "\u200Bx", "\u200Bx"},  // zero-width space is not white space
        {"   ", "", "", "", ""},
        {"", "", "", "", ""},
        {"--a-b--", "-", "a-b", "a-b--", "--a-b"},
        {"😀a😀", "😀", "a", "a😀", "😀a"},
        {"path///", "/\\", "path", "path///", "path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Trim(c.text, c.trimChars), c.both);
        EXPECT_EQ(TrimStart(c.text, c.trimChars), c.start);
        EXPECT_EQ(TrimEnd(c.text, c.trimChars), c.end);
    }

    EXPECT_TRUE(IsNullOrEmpty(std::optional<std::string>()));
    EXPECT_TRUE(IsNullOrEmpty(std::optional<std::string>("")));
    EXPECT_FALSE(IsNullOrEmpty(std::optional<std::string>(" ")));
    EXPECT_TRUE(IsNullOrEmpty(std::string()));
    // The null has to be caught before a std::string is made from it, as constructing one from a
    // null pointer is undefined.
    EXPECT_TRUE(IsNullOrEmpty(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(IsNullOrWhiteSpace(std::optional<std::string>()));
    EXPECT_TRUE(IsNullOrWhiteSpace(std::optional<std::string>(" \t\u3000")));
    EXPECT_FALSE(IsNullOrWhiteSpace(std::optional<std::string>(" x ")));
    EXPECT_TRUE(IsNullOrWhiteSpace(""));
    // A byte that does not decode counts as content, since U+FFFD is not white space.
    EXPECT_FALSE(IsNullOrWhiteSpace(std::string("\xFF")));
}

TEST(Utf16, SplitWithDotNetOptions) {
    using O = StringSplitOptions;
    struct Case {
        std::string text;
        std::string separator;
        O options;
        std::vector<std::string> pieces;
    };
    // Pieces are trimmed before empty ones are removed: the middle piece of the fifth row is a
    // single space, which would survive if removal came first. Matches are taken from the left
    // without overlap, so a:::b leaves :b. An empty separator splits nothing, but the options
    // still apply to the one piece.
    const Case cases[] = {
        {"a,b,,c", ",", O::None, {"a", "b", "", "c"}},
        {",a,", ",", O::None, {"", "a", ""}},
        {"a,b,,c", ",", O::RemoveEmptyEntries, {"a", "b", "c"}},
        {" a , ,b ", ",", O::TrimEntries, {"a", "", "b"}},
        {" a , ,b ", ",", O::TrimEntries | O::RemoveEmptyEntries, {"a", "b"}},
        {"", ",", O::None, {""}},
        {"", ",", O::RemoveEmptyEntries, {}},
        {"abc", ",", O::None, {"abc"}},
        {"你好，世界", "，", O::None, {"你好", "世界"}},
        {"a😀b😀", "😀", O::None, {"a", "b", ""}},
        {"a::b::::c", "::", O::None, {"a", "b", "", "c"}},
        {"a:::b", "::", O::None, {"a", ":b"}},
        {"abc", "", O::None, {"abc"}},
        {"  ", "", O::TrimEntries | O::RemoveEmptyEntries, {}},
        {"x\xFFy", "\xFE", O::None, {"x", "y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.separator);
        EXPECT_EQ(Split(c.text, std::string_view(c.separator), c.options), c.pieces);
    }
    EXPECT_EQ(Split("a,b", ','), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Split("你好，世界", U'，'), (std::vector<std::string>{"你好", "世界"}));
    EXPECT_EQ(Split("a😀b", U'😀'), (std::vector<std::string>{"a", "b"}));
    // A lone surrogate given as a separator matches nothing. It must not be turned into U+FFFD
    // first, or it would split at the real U+FFFD in the text.
    EXPECT_EQ(Split("a\uFFFDb", char32_t(0xD800)), (std::vector<std::string>{"a\uFFFDb"}));
    try {
        // The options are checked even though the text contains no separator and could be returned
        // whole.
        Split("a", ',', static_cast<O>(4));
        ADD_FAILURE() << "no error";
    } catch (const ArgumentException& e) {
        EXPECT_EQ(e.Message(), "Illegal enum value: 4. (Parameter 'options')");
    }
}

TEST(Utf16, JoinAndReplace) {
    EXPECT_EQ(Join(", ", std::vector<std::string>{"a", "你", "😀"}), "a, 你, 😀");
    EXPECT_EQ(Join("-", std::vector<std::string>{}), "");
    EXPECT_EQ(Join("|", {"x"}), "x");
    // Broken pieces stay broken: they must not join into a character.
    EXPECT_EQ(Join("", {"\xE2\x82", "\xAC"}), R + R);

    struct Case {
        std::string text, from, to, expected;
    };
    // The scan goes left to right and resumes after each match, so aaa with aa replaced by b gives
    // ba. The byte 82 inside € is not matched, because the text is compared as characters.
    const Case cases[] = {
        {"a.b.c", ".", "::", "a::b::c"},
        {"aaa", "aa", "b", "ba"},
        {"你好你好", "好", "们", "你们你们"},
        {"😀x😀", "😀", "", "x"},
        {"€", "\x82", "x", "€"},
        {"abc", "d", "x", "abc"},
        {"\xE2\x82" "a\xBF", "\xFF", "?", "?a?"},  // each bad subpart is one U+FFFD
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.from);
        EXPECT_EQ(Replace(c.text, c.from, c.to), c.expected);
    }
    try {
        // An empty search text is an error here, although IndexOf finds it at 0.
        Replace("abc", "", "x");
        ADD_FAILURE() << "no error";
    } catch (const ArgumentException& e) {
        EXPECT_EQ(e.Message(), "String cannot be of zero length. (Parameter 'oldValue')");
    }
}

// Every short byte string built from the bytes that matter to a decoder: nothing may crash,
// read out of bounds, or return invalid UTF-8, and the unit counts must agree.
TEST(Utf16, ArbitraryBytesAreHandledSafely) {
    // The continuation bytes 80, 8F and BF sit at the edges of what the lead bytes accept: F4
    // takes 8F as its second byte and F0 does not. The zero byte shows up code that treats the
    // text as a C string.
    const unsigned char bytes[] = {0x00, 'a', ',', ' ', 0x80, 0x8F, 0xBF, 0xC2, 0xE0, 0xED, 0xF0, 0xF4, 0xFF};
    std::vector<std::string> inputs = {""};
    // Each round extends only the strings of the previous length, which gives 1 + 13 + 169 + 2197
    // = 2380 inputs. New strings are gathered in next, since growing inputs while iterating over
    // it would invalidate the loop.
    for (int len = 1; len <= 3; ++len) {
        std::vector<std::string> next;
        for (const auto& s : inputs)
            if (static_cast<int>(s.size()) == len - 1)
                for (auto b : bytes) next.push_back(s + static_cast<char>(b));
        inputs.insert(inputs.end(), next.begin(), next.end());
    }
    for (const auto& s : inputs) {
        int length = Length(s);
        // ASSERT stops at the first bad input, so one fault does not produce thousands of reports.
        ASSERT_EQ(static_cast<int>(ToUtf16(s).size()), length);
        for (int k = 0; k <= length; ++k) {
            auto head = Substring(s, 0, k), tail = Substring(s, k);
            ASSERT_TRUE(IsValidUtf8(head) && IsValidUtf8(tail));
            ASSERT_EQ(head + tail, ToUtf8(ToUtf16(s)));
        }
        // The last valid index is length - 1; the empty string has none.
        if (length > 0) (void)CharAt(s, length - 1);
        for (const auto& piece : Split(s, ',', StringSplitOptions::TrimEntries)) ASSERT_TRUE(IsValidUtf8(piece));
        ASSERT_TRUE(IsValidUtf8(Trim(s)));
        ASSERT_TRUE(IsValidUtf8(ToUpperInvariant(s)));
        // The replacement is itself a broken sequence, so it has to come out as U+FFFD and not as
        // a raw E0 that could join the bytes after it.
        ASSERT_TRUE(IsValidUtf8(Replace(s, "a", "\xE0")));
        ASSERT_EQ(EqualsOrdinalIgnoreCase(s, ToLowerInvariant(s)), true);
        // The raw bytes and their repaired form must hash alike, since they compare equal.
        ASSERT_EQ(HashOrdinal(s), HashOrdinal(ToUtf8(ToUtf16(s))));
        (void)IndexOf(s, "\xE0");
        (void)EndsWith(s, "\xBF");
    }
}
