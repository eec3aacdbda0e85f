/*
 * Pins down the lexer through the parser: exact error texts with their line numbers, the decoding
 * of escapes, and how null and trailing text are read. Tables pair an input with its expected
 * message or string, and a helper turns a thrown error into text for comparison.
 */
#include <string>

#include <gtest/gtest.h>

#include "LurnJsonTestTypes.h"
#include "launcher/LurnJson/JsonParser.h"

using namespace LurnJson;
using namespace LurnTests;

namespace {

// Returns a marker when nothing is thrown, so a missing error shows up as a text mismatch.
// Exceptions of other kinds pass through and fail the test.
std::string ErrorOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const System::Exception& e) {
        return e.Message();
    }
    return "(no error)";
}

TEST(LurnJsonLexerTest, ErrorTextsWithAndWithoutLineNumbers) {
    JsonParser parser;
    struct Case {
        const char* json;
        const char* message;
    };
    const Case objectCases[] = {
        {"", "行数:1,异常信息:NextTokenOfType调用失败，需求Token为LeftBrace但获取到的是Eof"},
        {"\n\n[", "行数:3,异常信息:NextTokenOfType调用失败，需求Token为LeftBrace但获取到的是LeftBracket"},
        {"{\"x\":1,}", "Json对象不能以逗号结尾"},
        {"{\"x\"\n:\n\"a\"}", "行数:3,异常信息:NextTokenOfType调用失败，需求Token为Number但获取到的是类型为String的a"},
        {"{\"x\":1 \"y\":2}", "行数:1,异常信息:NextTokenOfType调用失败，需求Token为RightBrace但获取到的是类型为String的y"},
        {"{\"x\":nul}", "行数:1,异常信息:Json语法错误,null解析失败"},
        {"{\"x\":@}", "行数:1,异常信息:json解析失败，当前字符:@"},
        {"{\"x\":\n好}", "行数:2,异常信息:json解析失败，当前字符:好"},
        {"{\"x\":😀}", "行数:1,异常信息:json解析失败，当前字符:😀"},
        {"{\"z\":\"abc", "行数:1,异常信息:字符串扫描失败，不是以双引号结尾的"},
        {"{\"z\":\"\\q\"}", "处理转义字符失败，\\后的字符不在可转义范围内"},
        {"{\"z\":\"\\u00G0\"}", "Char2Int调用失败，当前字符为：G"},
        {"{\"z\":[1,]}", "数组不能以逗号结尾"},
        {"{\"z\":}", "JsonValue解析失败，tokenType == RightBrace"},
    };
    // One parser runs through the whole table, so each entry also follows the failure of the one
    // before.
    for (const auto& c : objectCases)
        EXPECT_EQ(ErrorOf([&] { parser.ParseJson<Point>(c.json); }), c.message) << c.json;
    // The parser is usable after each failure.
    EXPECT_EQ(parser.ParseJson<Point>("{\"x\":3}").x, 3);
}

TEST(LurnJsonLexerTest, StringsEscapesAndLines) {
    JsonParser parser;
    struct Case {
        const char* json;
        std::string text;
    };
    const Case cases[] = {
        {R"("a\"b")", "a\"b"},
        {R"("a\\")", "a\\"},
        {R"("\/\b\f\n\r\t")", "/\b\f\n\r\t"},
        {R"("\u0041\u00e9\u597D")", "Aé好"},
        {R"("\ud83d\ude00")", "😀"},
        {R"("\ud83d")", "\xEF\xBF\xBD"},
        {R"("\ude00x")", "\xEF\xBF\xBDx"},
        {R"("\ud83d\u0041")", "\xEF\xBF\xBD"
                              "A"},
        {"\"raw\nline\"", "raw\nline"},
        {"\"\"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(parser.ParseJson<std::string>(c.json), c.text) << c.json;

    // A raw line break in a string counts as a line.
    EXPECT_EQ(ErrorOf([&] { parser.ParseJson<Point>("{\"a\":\"x\ny\",\n\"x\":\"s\"}"); }),
              "行数:3,异常信息:NextTokenOfType调用失败，需求Token为Number但获取到的是类型为String的s");

    // Writing escapes only quotation marks and backslashes.
    EXPECT_EQ(parser.ToJson(std::string("a\"b\\c\n")), "\"a\\\"b\\\\c\n\"");
}

// Null reads as an empty pointer or optional.
TEST(LurnJsonLexerTest, NullLiteralsAndTrailingText) {
    JsonParser parser;
    EXPECT_EQ(parser.ParseJson<Animal>("null"), nullptr);
    EXPECT_EQ(parser.ParseJson<std::optional<std::string>>("null"), std::nullopt);
    // Text after the value is not looked at.
    EXPECT_EQ(parser.ParseJson<Point>("{\"x\":1} trailing @").x, 1);
}

} // namespace
