/*
 * Checks the JSON parser by writing values to exact text and reading text back, from layout and
 * scalars through envelopes, dictionaries and refusals to static configuration. Most tests share a
 * fixture with one indenting and one compact parser, built anew for each test. The later tests
 * change static settings that outlast a parser, and type information is built on first use and
 * then kept. They therefore use types of their own and depend on the order of their steps.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "LurnJsonTestTypes.h"
#include "launcher/LurnJson/JsonParser.h"
#include "runtime/Box.h"
#include "runtime/Type.h"

using namespace LurnJson;
using namespace LurnTests;
using System::Collections::Generic::Dictionary;
using System::Collections::Generic::List;

// Registration makes a type findable by name, which the envelope needs when reading. Dog also
// names its base, so that it can be accepted where an Animal is declared.
MR_REGISTER_TYPE(LurnTests::Animal)
MR_REGISTER_TYPE(LurnTests::Dog, LurnTests::Animal)
MR_REGISTER_TYPE(LurnTests::Stone)
MR_REGISTER_TYPE(LurnTests::Shape)
MR_REGISTER_TYPE(LurnTests::Holder)
MR_REGISTER_TYPE(LurnTests::ShapeHolder)
MR_REGISTER_TYPE(LurnTests::Node)
MR_REGISTER_TYPE(LurnTests::Receiver)
MR_REGISTER_TYPE(LurnTests::Keyed)
MR_REGISTER_TYPE(LurnTests::Bag)
LURN_JSON_TYPE(LurnTests::Dog)
LURN_JSON_TYPE(LurnTests::Stone)

namespace {

// The full form that the writer puts into "<>RealType"; the version, culture and key parts are the
// same for all the types here.
std::string AssemblyQualified(const char* fullName) {
    return std::string(fullName) + ", launcher_tests, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";
}

// A parser of its own per test, so options never leak.
class LurnJsonTest : public ::testing::Test {
protected:
    JsonParser parser;
    // Differs from the other parser only in IsFormat, so expected texts can leave out line breaks
    // and tabs.
    JsonParser compact;
    void SetUp() override { compact.IsFormat = false; }
};

// ---- layout

TEST_F(LurnJsonTest, ObjectsListsAndEmptyOnesAtDepthsOneToThree) {
    // Follows the indentation from the outer object to an element's member, first with empty
    // containers and then with filled ones.
    auto bag = std::make_shared<Bag>();
    // An empty container keeps a blank line between its brackets when indenting is on.
    EXPECT_EQ(parser.ToJson(*bag), "{\n\t\"numbers\":[\n\n\t],\n\t\"counts\":{\n\n\t},\n\t\"animals\":[\n\n\t]\n}");
    EXPECT_EQ(compact.ToJson(*bag), "{\"numbers\":[],\"counts\":{},\"animals\":[]}");

    bag->numbers = {1, 2};
    bag->counts.Add("a", 1);
    auto cat = std::make_shared<Animal>();
    cat->name = "cat";
    bag->animals.push_back(cat);
    // A null element is written as null, because leaving it out would shift the elements after it.
    bag->animals.push_back(nullptr);
    EXPECT_EQ(parser.ToJson(*bag),
              "{\n"
              "\t\"numbers\":[\n\t\t1,\n\t\t2\n\t],\n"
              "\t\"counts\":{\n\t\t\"a\":1\n\t},\n"
              "\t\"animals\":[\n\t\t{\n\t\t\t\"name\":\"cat\"\n\t\t},\n\t\tnull\n\t]\n"
              "}");
    EXPECT_EQ(compact.ToJson(*bag), "{\"numbers\":[1,2],\"counts\":{\"a\":1},\"animals\":[{\"name\":\"cat\"},null]}");

    EXPECT_EQ(parser.ToJson(List<int>{1, 2}), "[\n\t1,\n\t2\n]");
    EXPECT_EQ(parser.ToJson(List<int>{}), "[\n\n]");
    // Both coordinates are zero and so left out as defaults, which makes the object empty.
    EXPECT_EQ(parser.ToJson(Point{}), "{\n\n}");
    EXPECT_EQ(compact.ToJson(Point{}), "{}");
}

// When the run-time type differs from the declared one, the value is wrapped in an object that
// holds the type's name and the value. The test fixes the wrapper's indentation at three depths
// and then reads the deepest one back.
TEST_F(LurnJsonTest, EnvelopeAtDepthsOneToThree) {
    const std::string dogName = AssemblyQualified("LurnTests.Dog");
    auto dog = std::make_shared<Dog>();
    dog->name = "rex";
    dog->legs = 4;

    // Depth 1: declared Animal, run-time Dog.
    std::shared_ptr<Animal> asAnimal = dog;
    // The wrapper's closing brace stands one tab deeper than the line that opened it, here one tab
    // instead of none. The same shift recurs at the other two depths.
    EXPECT_EQ(parser.ToJson(asAnimal), "{\n\t\"<>RealType\":\"" + dogName +
                                           "\",\n\t\"<>Object\":{\n\t\t\"legs\":4,\n\t\t\"name\":\"rex\"\n\t}\n\t}");
    EXPECT_EQ(compact.ToJson(asAnimal),
              "{\"<>RealType\":\"" + dogName + "\",\"<>Object\":{\"legs\":4,\"name\":\"rex\"}}");

    // Depth 2: a member.
    Holder holder;
    holder.pet = dog;
    EXPECT_EQ(parser.ToJson(holder),
              "{\n\t\"pet\":{\n\t\t\"<>RealType\":\"" + dogName +
                  "\",\n\t\t\"<>Object\":{\n\t\t\t\"legs\":4,\n\t\t\t\"name\":\"rex\"\n\t\t}\n\t\t}\n}");

    // Depth 3: an element of a member list.
    Bag bag;
    bag.animals.push_back(dog);
    std::string text = parser.ToJson(bag);
    EXPECT_NE(text.find("\t\"animals\":[\n\t\t{\n\t\t\t\"<>RealType\":\"" + dogName +
                        "\",\n\t\t\t\"<>Object\":{\n\t\t\t\t\"legs\":4,\n\t\t\t\t\"name\":\"rex\"\n\t\t\t}\n\t\t\t}\n\t]"),
              std::string::npos)
        << text;

    // The declared element type is Animal, so getting a Dog with its legs back proves that the
    // name in the envelope was used.
    auto back = parser.ParseJson<Bag>(text);
    auto readDog = std::dynamic_pointer_cast<Dog>(back->animals.at(0));
    ASSERT_TRUE(readDog);
    EXPECT_EQ(readDog->legs, 4);
    EXPECT_EQ(readDog->name, "rex");
}

// A member declared as Object can hold a boxed scalar. The envelope then carries the scalar's type
// name, which is the one thing that tells the reader which box to make.
TEST_F(LurnJsonTest, BoxedValueInObjectFieldUsesDotNetNames) {
    Holder holder;
    holder.any = System::MakeBox<std::int32_t>(5);
    EXPECT_EQ(compact.ToJson(holder),
              "{\"any\":{\"<>RealType\":\"System.Int32, runtime, Version=0.0.0.0, Culture=neutral, "
              "PublicKeyToken=null\",\"<>Object\":5}}");
    auto back = compact.ParseJson<Holder>(compact.ToJson(holder));
    auto box = std::dynamic_pointer_cast<System::Box<std::int32_t>>(back->any);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->Value, 5);

    holder.any = System::MakeBox<std::string>("hi");
    back = compact.ParseJson<Holder>(compact.ToJson(holder));
    auto text = std::dynamic_pointer_cast<System::Box<std::string>>(back->any);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->Value, "hi");

    // A boxed zero is a default value and is left out.
    holder.any = System::MakeBox<std::int32_t>(0);
    EXPECT_EQ(compact.ToJson(holder), "{}");

    // Without the envelope the value is written bare and cannot be read back as object.
    compact.IsPolymorphic = false;
    holder.any = System::MakeBox<std::int32_t>(5);
    EXPECT_EQ(compact.ToJson(holder), "{\"any\":5}");
    EXPECT_THROW(compact.ParseJson<Holder>("{\"any\":5}"), System::Exception);
}

// ---- default values

TEST_F(LurnJsonTest, IgnoreDefaultValueWithStringsZerosAndCareDefault) {
    struct Case {
        const char* name;
        bool ignore;
    };
    Scalars s;
    // An optional that holds an empty string is not at its default, so it is written even when
    // defaults are skipped.
    s.s = "";
    for (const Case& c : {Case{"ignore", true}, Case{"write all", false}}) {
        compact.IgnoreDefaultValue = c.ignore;
        std::string text = compact.ToJson(s);
        if (c.ignore) {
            // The character holds U+0000 and is written raw; compare around it.
            EXPECT_EQ(text.find("\"i32\""), std::string::npos) << c.name;
            EXPECT_NE(text.find("\"s\":\"\""), std::string::npos) << c.name;
            // Enums are not skipped: Calm has the value 0 and is still written by name.
            EXPECT_NE(text.find("\"mood\":\"Calm\""), std::string::npos) << c.name;
            EXPECT_EQ(text.find("\"m\""), std::string::npos) << c.name;
            EXPECT_EQ(text.find("\"f\""), std::string::npos) << c.name;
        } else {
            EXPECT_NE(text.find("\"i32\":0"), std::string::npos) << c.name;
            EXPECT_NE(text.find("\"b\":false"), std::string::npos) << c.name;
            EXPECT_NE(text.find("\"m\":0"), std::string::npos) << c.name;
        }
    }
    compact.IgnoreDefaultValue = true;
    // Without a value the optional is at its default, so the member disappears.
    s.s.reset();
    EXPECT_EQ(compact.ToJson(s).find("\"s\""), std::string::npos);
    // Negative zero compares equal to zero and is left out, so its sign does not reach the text.
    s.f = -0.0f;
    EXPECT_EQ(compact.ToJson(s).find("\"f\""), std::string::npos);
    // The smallest positive float is still written: the test for a default is an exact comparison,
    // without a tolerance.
    s.f = std::numeric_limits<float>::denorm_min();
    EXPECT_NE(compact.ToJson(s).find("\"f\""), std::string::npos);

    // The type's own marker wins over the parser's IgnoreDefaultValue, which is on at this point.
    EXPECT_EQ(compact.ToJson(CareDefaults{}), "{\"zero\":0,\"none\":null}");
}

// ---- scalars

TEST_F(LurnJsonTest, IntegerFormsAndRanges) {
    struct Case {
        const char* json;
        bool ok;
    };
    const Case int32Cases[] = {
        {"{\"i32\":2147483647}", true}, {"{\"i32\":-2147483648}", true}, {"{\"i32\":2147483648}", false},
        {"{\"i32\":1.0}", false},       {"{\"i32\":1e3}", false},        {"{\"i32\":-}", false},
        {"{\"i32\":\"1\"}", false},     {"{\"i32\":--1}", false},
    };
    for (const auto& c : int32Cases) {
        if (c.ok) EXPECT_NO_THROW(parser.ParseJson<Scalars>(c.json)) << c.json;
        else EXPECT_THROW(parser.ParseJson<Scalars>(c.json), System::Exception) << c.json;
    }
    // A well-formed number outside the range and a malformed one raise different exceptions. The
    // unsigned and narrow types below follow the same rule, with 256 for u8 and -129 for i8 each
    // one step too far.
    EXPECT_THROW(parser.ParseJson<Scalars>("{\"i32\":2147483648}"), System::OverflowException);
    EXPECT_THROW(parser.ParseJson<Scalars>("{\"i32\":1.5}"), System::FormatException);
    EXPECT_THROW(parser.ParseJson<Scalars>("{\"u8\":256}"), System::OverflowException);
    EXPECT_THROW(parser.ParseJson<Scalars>("{\"u32\":-1}"), System::OverflowException);
    EXPECT_THROW(parser.ParseJson<Scalars>("{\"i8\":-129}"), System::OverflowException);

    // The outermost value of each type must be read without loss. The 64-bit ones do not fit a
    // double exactly, so passing through floating point would change them.
    auto s = parser.ParseJson<Scalars>(
        "{\"u8\":255,\"i8\":-128,\"i16\":-32768,\"u16\":65535,\"u32\":4294967295,"
        "\"i64\":-9223372036854775808,\"u64\":18446744073709551615}");
    EXPECT_EQ(s.u8, 255);
    EXPECT_EQ(s.i8, -128);
    EXPECT_EQ(s.i16, -32768);
    EXPECT_EQ(s.u16, 65535);
    EXPECT_EQ(s.u32, 4294967295u);
    EXPECT_EQ(s.i64, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(s.u64, std::numeric_limits<std::uint64_t>::max());
    EXPECT_NE(compact.ToJson(s).find("\"i64\":-9223372036854775808"), std::string::npos);
    EXPECT_NE(compact.ToJson(s).find("\"u64\":18446744073709551615"), std::string::npos);
}

// The values go through text and back and must be equal bit for bit or digit for digit, without a
// tolerance.
TEST_F(LurnJsonTest, FloatsDecimalsCharsAndBooleans) {
    Scalars s;
    s.f = 1.5f;
    s.d = 0.1;
    // The decimal keeps its scale, so the last zero of 1.50 survives writing and reading.
    s.m = System::Decimal::Parse("1.50");
    s.c = u'好';
    s.b = true;
    auto back = parser.ParseJson<Scalars>(parser.ToJson(s));
    EXPECT_EQ(back.f, 1.5f);
    EXPECT_EQ(back.d, 0.1);
    EXPECT_EQ(back.m.ToString(), "1.50");
    EXPECT_EQ(back.c, u'好');
    EXPECT_TRUE(back.b);
    EXPECT_NE(compact.ToJson(s).find("\"m\":1.50"), std::string::npos);

    // A boolean is true only for the literal true.
    for (const char* json : {"{\"b\":\"true\"}", "{\"b\":1}", "{\"b\":false}", "{\"b\":null}"})
        EXPECT_FALSE(parser.ParseJson<Scalars>(json).b) << json;

    // A decimal takes no exponent.
    EXPECT_THROW(parser.ParseJson<Scalars>("{\"m\":1e3}"), System::FormatException);
}

// Infinity and NaN are written as bare words, which standard JSON does not know but this parser
// reads again, both into members and into free values.
TEST_F(LurnJsonTest, NonFiniteNumbersRoundTrip) {
    Scalars s;
    s.f = std::numeric_limits<float>::infinity();
    s.d = -std::numeric_limits<double>::infinity();
    std::string text = compact.ToJson(s);
    EXPECT_NE(text.find("\"f\":Infinity"), std::string::npos) << text;
    EXPECT_NE(text.find("\"d\":-Infinity"), std::string::npos) << text;
    auto back = compact.ParseJson<Scalars>(text);
    EXPECT_EQ(back.f, s.f);
    EXPECT_EQ(back.d, s.d);

    s.d = std::numeric_limits<double>::quiet_NaN();
    back = compact.ParseJson<Scalars>(compact.ToJson(s));
    // NaN is not equal to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(back.d));

    auto values = parser.ParseJson<List<JsonValue>>("[NaN, Infinity, -Infinity]");
    EXPECT_TRUE(std::isnan(values[0].ToDouble()));
    EXPECT_EQ(values[1].ToDouble(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(values[2].ToDouble(), -std::numeric_limits<double>::infinity());

    // Integers do not take them.
    EXPECT_THROW(parser.ParseJson<Scalars>("{\"i32\":Infinity}"), System::FormatException);
}

// A character or key may itself be a quotation mark or a backslash. The writer has to escape
// these, or the text would end early and could not be read back.
TEST_F(LurnJsonTest, CharsAndKeysWithQuotesAndBackslashesStayWellFormed) {
    for (char16_t c : {u'"', u'\\', u'a', u'/'}) {
        Scalars s;
        s.c = c;
        auto back = parser.ParseJson<Scalars>(parser.ToJson(s));
        // The cast prints the code unit as a number in a failure message.
        EXPECT_EQ(back.c, c) << static_cast<int>(c);
    }
    Dictionary<std::string, int> dict;
    dict.Add("a\"b", 1);
    dict.Add("c\\d", 2);
    std::string text = compact.ToJson(dict);
    EXPECT_EQ(text, "{\"a\\\"b\":1,\"c\\\\d\":2}");
    auto back = compact.ParseJson<Dictionary<std::string, int>>(text);
    EXPECT_EQ(back["a\"b"], 1);
    EXPECT_EQ(back["c\\d"], 2);
}

// Enums are written by name, and combined flags as names joined with a comma.
TEST_F(LurnJsonTest, EnumsByNameFlagsAndNumbers) {
    Scalars s;
    s.mood = Mood::Sleepy;
    s.perm = Perm::Read | Perm::Exec;
    std::string text = compact.ToJson(s);
    EXPECT_NE(text.find("\"mood\":\"Sleepy\""), std::string::npos);
    EXPECT_NE(text.find("\"perm\":\"Read, Exec\""), std::string::npos);
    auto back = compact.ParseJson<Scalars>(text);
    EXPECT_EQ(back.mood, Mood::Sleepy);
    EXPECT_EQ(back.perm, Perm::Read | Perm::Exec);
    // A number inside the string is accepted as the enum's value: 1 is Angry, after Calm at 0.
    EXPECT_EQ(parser.ParseJson<Scalars>("{\"mood\":\"1\"}").mood, Mood::Angry);
    // Names are matched with their case, so "sleepy" is not Sleepy.
    EXPECT_THROW(parser.ParseJson<Scalars>("{\"mood\":\"sleepy\"}"), System::ArgumentException);
}

// The month comes first: 12/01/2024 is the first of December. Month and day are checked singly
// because a swapped reading would still give a valid date, 12 January.
TEST_F(LurnJsonTest, DateTimeForm) {
    System::DateTime when(2024, 12, 1, 8, 30, 0);
    EXPECT_EQ(parser.ToJson(when), "\"12/01/2024 08:30:00\"");
    auto back = parser.ParseJson<System::DateTime>("\"12/01/2024 08:30:00\"");
    EXPECT_EQ(back.Month(), 12);
    EXPECT_EQ(back.Day(), 1);
    EXPECT_EQ(back, when);
    EXPECT_THROW(parser.ParseJson<System::DateTime>("\"not a date\""), System::FormatException);
}

// A type travels as its name and is looked up on reading, so the result is the same pointer, not a
// copy.
TEST_F(LurnJsonTest, TypeObjectsByAssemblyQualifiedName) {
    const System::Type* dog = &System::TypeOf<Dog>();
    std::string text = parser.ToJson(dog);
    EXPECT_EQ(text, "\"" + AssemblyQualified("LurnTests.Dog") + "\"");
    EXPECT_EQ(parser.ParseJson<const System::Type*>(text), dog);
    // The name without its assembly part is enough for the lookup.
    EXPECT_EQ(parser.ParseJson<const System::Type*>("\"LurnTests.Dog\""), dog);
    // An unknown name gives null instead of an exception.
    EXPECT_EQ(parser.ParseJson<const System::Type*>("\"No.Such.Type\""), nullptr);
}

// ---- compact engine structs

TEST_F(LurnJsonTest, CompactStructsAndComponentCounts) {
    // These structs are written on one line without keys, even by the indenting parser, so their
    // order of components is the whole format.
    EXPECT_EQ(parser.ToJson(Engine::Vector2(1.5f, -2)), "{1.5, -2}");
    EXPECT_EQ(parser.ToJson(Engine::Vector3(1, 2, 3)), "{1, 2, 3}");
    EXPECT_EQ(parser.ToJson(Engine::Vector4(1, 2, 3, 4)), "{1, 2, 3, 4}");
    EXPECT_EQ(parser.ToJson(Engine::Quaternion(0, 0, 0, 1)), "{0, 0, 0, 1}");
    EXPECT_EQ(parser.ToJson(Engine::Color(1, 0.5f, 0, 1)), "{1, 0.5, 0, 1}");
    // The blanks are part of the expected text: Rect has none between its two pairs, and Bounds
    // below has two between its halves.
    EXPECT_EQ(parser.ToJson(Engine::Rect(1, 2, 3, 4)), "{1, 2,3, 4}");

    EXPECT_EQ(parser.ToJson(Engine::Bounds({1, 2, 3}, {4, 6, 8})), "{1, 2, 3,  4, 6, 8}");
    EXPECT_EQ(parser.ToJson(Engine::Keyframe(0.5f, 1, 0, 2, 0.25f, 0.75f)), "{0.5, 1, 0, 2, 0.25, 0.75}");
    auto bounds = parser.ParseJson<Engine::Bounds>("{1, 2, 3,  4, 6, 8}");
    // The second triple is the full size, so the 8 in the text becomes an extent of 4.
    EXPECT_EQ(bounds.extents.z, 4);
    EXPECT_EQ(parser.ParseJson<Engine::Keyframe>("{0.5, 1, 0, 2, 0.25, 0.75}").outWeight, 0.75f);
    Engine::Hash128 hash;
    // The first byte gives the first two hex digits and the sixteenth the last two, which fixes
    // the byte order of the text.
    hash.bytes[0] = 0xAB;
    hash.bytes[15] = 0x01;
    EXPECT_EQ(parser.ToJson(hash), "\"ab000000000000000000000000000001\"");
    EXPECT_EQ(parser.ParseJson<Engine::Hash128>(parser.ToJson(hash)), hash);
    // A hash needs all 32 digits; a short text is refused, not padded.
    EXPECT_THROW(parser.ParseJson<Engine::Hash128>("\"ab\""), System::FormatException);

    // Blanks, line breaks and exponents between the braces are allowed: -3e1 is read as -30.
    auto v = parser.ParseJson<Engine::Vector3>("{ 1 ,\n 2.5, -3e1 }");
    EXPECT_EQ(v.x, 1);
    EXPECT_EQ(v.y, 2.5f);
    EXPECT_EQ(v.z, -30);
    struct Case {
        const char* json;
        const char* message;
    };
    // The count of components is exact. With two, the reader misses a comma where the brace
    // stands; with four, it misses the closing brace where the comma stands.
    for (const Case& c : {Case{"{1, 2}", "行数:1,异常信息:NextTokenOfType调用失败，需求Token为Comma但获取到的是RightBrace"},
                          Case{"{1, 2, 3, 4}", "行数:1,异常信息:NextTokenOfType调用失败，需求Token为RightBrace但获取到的是Comma"}}) {
        try {
            parser.ParseJson<Engine::Vector3>(c.json);
            ADD_FAILURE() << c.json;
        } catch (const System::Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

// ---- dictionaries

TEST_F(LurnJsonTest, DictionaryKeyTypesAndRepeatedKeys) {
    // JSON keys are strings, so number keys are turned into text and parsed again, the negative
    // one included.
    Dictionary<std::int32_t, std::string> byInt;
    byInt.Add(3, "c");
    byInt.Add(-1, "m");
    auto ints = compact.ParseJson<Dictionary<std::int32_t, std::string>>(compact.ToJson(byInt));
    EXPECT_EQ(ints[-1], "m");

    Dictionary<Mood, int> byEnum;
    byEnum.Add(Mood::Angry, 2);
    EXPECT_EQ(compact.ToJson(byEnum), "{\"Angry\":2}");
    EXPECT_EQ((compact.ParseJson<Dictionary<Mood, int>>("{\"Angry\":2}")[Mood::Angry]), 2);

    Dictionary<float, int> byFloat;
    byFloat.Add(1.5f, 1);
    EXPECT_EQ(compact.ToJson(byFloat), "{\"1.5\":1}");
    // Writing and reading differ here: float keys can be written, as the line above shows, but
    // reading them is refused with a message that names the key type.
    try {
        compact.ParseJson<Dictionary<float, int>>("{\"1.5\":1}");
        ADD_FAILURE();
    } catch (const System::Exception& e) {
        EXPECT_EQ(e.Message(), "不支持的字典key类型:System.Single");
    }
    // A repeated key is an error for a typed dictionary.
    EXPECT_THROW((compact.ParseJson<Dictionary<std::string, int>>("{\"a\":1,\"a\":2}")), System::ArgumentException);
    // JsonObject keeps the later value.
    EXPECT_EQ(compact.ParseJson<JsonObject>("{\"a\":1,\"a\":2}")["a"].ToDouble(), 2);
}

// ---- reflection

TEST_F(LurnJsonTest, KeysIgnoredMembersPropertiesAndNonPublicFields) {
    Keyed k;
    k.id = 1;
    k.secret = "s";
    k.label = "L";
    k.SetTitle(9);
    // The secret is ignored by attribute, label appears under its other key, hidden is non-public,
    // and the property is not written although it was set.
    EXPECT_EQ(compact.ToJson(k), "{\"id\":1,\"lbl\":\"L\"}");

    // On reading, Title does go through its setter. The keys of the ignored, read-only and
    // non-public members are accepted but change nothing.
    auto back = compact.ParseJson<Keyed>("{\"id\":2,\"secret\":\"x\",\"lbl\":\"M\",\"Title\":5,\"ReadOnly\":1,\"hidden\":3}");
    EXPECT_EQ(back->id, 2);
    EXPECT_EQ(back->secret, "");
    EXPECT_EQ(back->label, "M");
    EXPECT_EQ(back->Title(), 5);

    // A key written with an escape does not match the member.
    EXPECT_EQ(compact.ParseJson<Point>("{\"\\u0078\":5}").x, 0);
    // A repeated key sets the member twice; the later value stays.
    EXPECT_EQ(compact.ParseJson<Point>("{\"x\":1,\"x\":2}").x, 2);
    // A skipped value must itself be well-formed.
    EXPECT_THROW(compact.ParseJson<Point>("{\"z\":[1,}"), System::Exception);
}

TEST_F(LurnJsonTest, CallbackReceiverThroughTheEnvelope) {
    auto plain = std::make_shared<Receiver>();
    // Without an envelope the start hook runs once, which is the base for the doubled count
    // further down.
    compact.ToJson(plain);
    EXPECT_EQ(plain->started, 1);
    auto read = compact.ParseJson<Receiver>("{\"n\":1}");
    EXPECT_EQ(read->ended, 1);

    // Declared object, run-time Receiver: the envelope calls each hook twice.
    Holder holder;
    holder.any = plain;
    // Back to zero, so that the next count covers only the write through the holder.
    plain->started = 0;
    std::string text = compact.ToJson(holder);
    EXPECT_EQ(plain->started, 2);
    auto back = compact.ParseJson<Holder>(text);
    auto receiver = std::dynamic_pointer_cast<Receiver>(back->any);
    ASSERT_TRUE(receiver);
    EXPECT_EQ(receiver->ended, 2);
}

// ---- refusals

TEST_F(LurnJsonTest, RealTypeMustBeRegisteredAndDerivedFromTheDeclaredType) {
    struct Case {
        const char* what;
        std::string realType;
    };
    const Case cases[] = {
        {"unregistered", "Evil.Payload, launcher_tests"},
        {"registered but unrelated", AssemblyQualified("LurnTests.Stone")},
        {"runtime type unrelated", "System.Int32"},
    };
    for (const auto& c : cases) {
        // Holds a member of Animal and one of Stone: the name is read, and the weight is skipped
        // because Animal has no such member.
        std::string text = "{\"pet\":{\"<>RealType\":\"" + c.realType + "\",\"<>Object\":{\"name\":\"n\",\"weight\":3}}}";
        auto holder = compact.ParseJson<Holder>(text);
        ASSERT_TRUE(holder->pet) << c.what;
        // Read as the declared type, never as the named one.
        EXPECT_EQ(typeid(*holder->pet), typeid(Animal)) << c.what;
        EXPECT_EQ(holder->pet->name, "n") << c.what;
    }
}

// The text has no envelope, so the reader must create the declared type itself, and that one is
// abstract.
TEST_F(LurnJsonTest, UncreatableTypeFailsWithTheRegistryError) {
    try {
        compact.ParseJson<ShapeHolder>("{\"shape\":{\"sides\":3}}");
        ADD_FAILURE();
    } catch (const System::NotSupportedException& e) {
        EXPECT_EQ(e.Message(), "Cannot create an instance of the abstract class 'LurnTests.Shape'.");
    }
}

// Exactly 256 levels pass and 300 do not. MaxDepth belongs to the parser object, so lowering it to
// 8 affects this test alone.
TEST_F(LurnJsonTest, NestingDepthLimitOnReadAndWrite) {
    std::string deep(300, '[');
    deep += std::string(300, ']');
    try {
        parser.ParseJson<JsonValue>(deep);
        ADD_FAILURE();
    } catch (const System::Exception& e) {
        EXPECT_NE(e.Message().find("256"), std::string::npos) << e.Message();
    }
    std::string ok(256, '[');
    ok += std::string(256, ']');
    EXPECT_NO_THROW(parser.ParseJson<JsonValue>(ok));
    parser.MaxDepth = 8;
    EXPECT_THROW(parser.ParseJson<JsonValue>("[[[[[[[[[]]]]]]]]]"), System::Exception);

    // A cycle ends at the same limit with an error, and the buffer is left empty.
    auto a = std::make_shared<Node>();
    auto b = std::make_shared<Node>();
    a->next = b;
    b->next = a;
    EXPECT_THROW(parser.ToJson(a), System::InvalidOperationException);
    // An error in the middle of writing must not leave half a text behind, as the next ToJson uses
    // the same buffer.
    EXPECT_TRUE(parser.CachedSB.empty());
    // Cutting one link ends the cycle, which also lets the shared pointers free both nodes at the
    // end.
    a->next.reset();
    EXPECT_NO_THROW(parser.ToJson(a));
    b->next.reset();
}

// ---- JsonValue

TEST_F(LurnJsonTest, JsonValueConversionsAndIndexers) {
    auto root = parser.ParseJson<JsonValue>("{\"a\":[1,true,\"s\",null,{}],\"b\":null}");
    ASSERT_EQ(root.Type, ValueType::Object);
    JsonValue* a = root["a"];
    ASSERT_TRUE(a);
    EXPECT_EQ((*a)[0]->ToDouble(), 1);
    EXPECT_TRUE((*a)[1]->ToBool());
    EXPECT_EQ((*a)[2]->ToStr(), "s");
    EXPECT_EQ((*a)[3]->Type, ValueType::Null);
    EXPECT_EQ((*a)[4]->Type, ValueType::Object);
    // An index of the wrong kind, a key on a list or a number on an object, gives null. A missing
    // key on a real object throws, as the third check shows.
    EXPECT_EQ((*a)["k"], nullptr);
    EXPECT_EQ(root[0], nullptr);
    EXPECT_THROW(root["missing"], System::KeyNotFoundException);

    struct Case {
        JsonValue value;
        const char* message;
        // Selects the conversion in the switch below; each value is of a kind that this conversion
        // does not accept.
        int which;
    };
    const Case cases[] = {{JsonValue(1.0), "JsonValue转换bool失败", 0},
                          {JsonValue(true), "JsonValue转换double失败", 1},
                          {JsonValue(), "JsonValue转换string失败", 2},
                          {JsonValue("x"), "JsonValue转换List<JsonValue>失败", 3},
                          {JsonValue(2.0), "JsonValue转换JsonObject失败", 4}};
    for (const auto& c : cases) {
        try {
            switch (c.which) {
            case 0: (void)c.value.ToBool(); break;
            case 1: (void)c.value.ToDouble(); break;
            case 2: (void)c.value.ToStr(); break;
            case 3: (void)c.value.ToList(); break;
            default: (void)c.value.ToObject(); break;
            }
            ADD_FAILURE() << c.message;
        } catch (const System::Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
    JsonValue number(3.0);
    number.SetItem("k", JsonValue(1.0));  // does nothing on a number
    EXPECT_EQ(number.Type, ValueType::Number);
    // Replaces the null under "b" in place, so the order of the keys stays the same in the text
    // below.
    root.SetItem("b", JsonValue("set"));
    EXPECT_EQ(root["b"]->ToStr(), "set");

    EXPECT_EQ(compact.ToJson(root), "{\"a\":[1,true,\"s\",null,{}],\"b\":\"set\"}");
    try {
        parser.ParseJson<JsonValue>("]");
        ADD_FAILURE();
    } catch (const System::Exception& e) {
        EXPECT_EQ(e.Message(), "JsonValue解析失败，tokenType == RightBracket");
    }
}

} // namespace

namespace LurnTests {
// Not used by the tests above, so its type information is not built before the flags are changed.
class Secretive : public System::Object {
public:
    int shown = 0;
    void SetHidden(int v) { hidden = v; }
    int Hidden() const { return hidden; }
    BOOST_DESCRIBE_CLASS(Secretive, (), (shown), (), (hidden))

private:
    int hidden = 0;
};
} // namespace LurnTests

namespace {
// The flags are static and are read when a type's information is built. The first ToJson therefore
// has to come after setting them.
TEST(LurnJsonBindingFlagsTest, NonPublicMembersOnceSelected) {
    using System::Reflection::BindingFlags;
    // The flags reach types whose information is built afterwards; Secretive is first used here.
    LurnJson::JsonParser::SetBindingFlags(BindingFlags::Public | BindingFlags::NonPublic | BindingFlags::Instance);
    LurnJson::JsonParser parser;
    parser.IsFormat = false;
    LurnTests::Secretive s;
    s.shown = 1;
    s.SetHidden(2);
    std::string text = parser.ToJson(s);
    // Restored before the checks, so that later types are built with the usual flags whatever the
    // checks say.
    LurnJson::JsonParser::SetBindingFlags(BindingFlags::Public | BindingFlags::Instance);
    EXPECT_EQ(text, "{\"shown\":1,\"hidden\":2}");
    // Still reads the hidden member after the reset, because the information built under the wider
    // flags is kept.
    EXPECT_EQ(parser.ParseJson<LurnTests::Secretive>("{\"hidden\":5}")->Hidden(), 5);
}
} // namespace

namespace LurnTests {
// Has no description, so the parser depends on the custom formatter to handle it.
struct Temperature {
    double celsius = 0;
};
class Renamed : public System::Object {
public:
    int a = 0;
    int b = 0;
    BOOST_DESCRIBE_CLASS(Renamed, (), (a, b), (), ())
};
struct Weather {
    Temperature today;
    BOOST_DESCRIBE_CLASS(Weather, (), (today), (), ())
};

// Writes the number followed by a C and reads it back the same way, so both directions have to
// agree on the one-letter ending.
class TemperatureFormatter : public LurnJson::BaseJsonFormatter<Temperature> {
public:
    void ToJson(LurnJson::JsonParser& parser, const Temperature& value, const System::Type&, const System::Type&,
                int) override {
        parser.AppendQuoted(System::String::Format("{0}C", value.celsius));
    }
    Temperature ParseJson(LurnJson::JsonParser& parser, const System::Type&, const System::Type&) override {
        // Asks for a string token, so a bare number in the text is an error and not a temperature.
        std::string text = parser.Lexer.GetNextTokenByType(LurnJson::TokenType::String).ToString(parser);
        // Drops the last character before converting: "-3C" becomes "-3" and then -3.
        return Temperature{std::stod(text.substr(0, text.size() - 1))};
    }
};
} // namespace LurnTests

namespace {
TEST(LurnJsonConfigurationTest, CustomFormatterIgnoredMemberAndExtraKey) {
    LurnJson::JsonParser parser;
    parser.IsFormat = false;
    // The formatter handles Temperature, so registering it for int is refused at once and not at
    // the first write.
    EXPECT_THROW(LurnJson::JsonParser::AddCustomJsonFormatter(System::TypeOf<int>(),
                                                              std::make_shared<LurnTests::TemperatureFormatter>()),
                 System::ArgumentException);
    LurnJson::JsonParser::AddCustomJsonFormatter(System::TypeOf<LurnTests::Temperature>(),
                                                 std::make_shared<LurnTests::TemperatureFormatter>());
    // The formatter is picked by the member's type, so Weather needs no setup of its own.
    LurnTests::Weather weather;
    weather.today.celsius = 21.5;
    EXPECT_EQ(parser.ToJson(weather), "{\"today\":\"21.5C\"}");
    EXPECT_EQ(parser.ParseJson<LurnTests::Weather>("{\"today\":\"-3C\"}").today.celsius, -3);

    const auto& renamed = System::TypeOf<LurnTests::Renamed>();
    LurnTests::Renamed r;
    r.a = 1;
    r.b = 2;
    // Builds the type's information first. The calls below then show that keys and ignored members
    // can still be changed afterwards.
    EXPECT_EQ(parser.ToJson(r), "{\"a\":1,\"b\":2}");
    // The field is written under both keys and read from either.
    EXPECT_TRUE(LurnJson::JsonParser::SetJsonKey(renamed, "alpha", "a"));
    // An unknown member name is reported as false and adds no key.
    EXPECT_FALSE(LurnJson::JsonParser::SetJsonKey(renamed, "x", "nope"));
    EXPECT_EQ(parser.ToJson(r), "{\"a\":1,\"b\":2,\"alpha\":1}");
    EXPECT_EQ(parser.ParseJson<LurnTests::Renamed>("{\"alpha\":7}")->a, 7);
    // Works in both directions: b is no longer written, and a value for it in the text is skipped,
    // leaving 0.
    LurnJson::JsonParser::AddIgnoreMember(renamed, "b");
    EXPECT_EQ(parser.ToJson(r), "{\"a\":1,\"alpha\":1}");
    EXPECT_EQ(parser.ParseJson<LurnTests::Renamed>("{\"b\":7}")->b, 0);
}

// The declared type is passed as an object instead of a template argument. The envelope follows
// the same rule: Dog under a declared Animal gets one.
TEST(LurnJsonConfigurationTest, DeclaredTypeKnownAtRunTime) {
    LurnJson::JsonParser parser;
    parser.IsFormat = false;
    Dog dog;
    dog.legs = 3;
    std::string text = parser.ToJson(&dog, System::TypeOf<Animal>());
    EXPECT_NE(text.find("\"<>RealType\":\"LurnTests.Dog, launcher_tests"), std::string::npos) << text;
    auto back = std::dynamic_pointer_cast<Dog>(parser.ParseJson(text, System::TypeOf<Animal>()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->legs, 3);
    EXPECT_EQ(parser.ToJson(nullptr, System::TypeOf<Animal>()), "null");
    // A declared type that the parser cannot handle raises an error, even for an empty object.
    EXPECT_THROW(parser.ParseJson("{}", System::TypeOf<System::Exception>()), System::NotSupportedException);
}
} // namespace

namespace LurnTests {
// The attribute moves b to the key "a", which the first member already has.
struct Clash {
    int a = 0;
    int b = 0;
    MR_MEMBER_ATTRIBUTES(System::Reflection::JsonKey("b", "a"))
    BOOST_DESCRIBE_CLASS(Clash, (), (a, b), (), ())
};
} // namespace LurnTests

namespace {
// Tries twice, because a failed first build must not leave incomplete information that the second
// call would then use.
TEST(LurnJsonConfigurationTest, TwoMembersUnderOneKeyFailTheTypeInformation) {
    LurnJson::JsonParser parser;
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_THROW(parser.ToJson(LurnTests::Clash{}), System::ArgumentException) << attempt;
}
} // namespace

namespace {
TEST(LurnJsonDecimalTest, TextFormsScaleAndRange) {
    LurnJson::JsonParser parser;
    struct Case {
        const char* json;
        const char* text;
    };
    // Zero loses its sign but keeps its scale. The long whole number is the largest a decimal can
    // hold, 2^96 - 1. The last two have 29 decimal places and are rounded to 28, with a half going
    // to the even digit: 78|5 stays 78, while 79|5 becomes 80.
    const Case cases[] = {
        {"1.50", "1.50"},
        {"-12", "-12"},
        {"-0.00", "0.00"},
        {"79228162514264337593543950335", "79228162514264337593543950335"},
        {"0.12345678901234567890123456785", "0.1234567890123456789012345678"},
        {"0.12345678901234567890123456795", "0.1234567890123456789012345680"},
    };
    for (const auto& c : cases) EXPECT_EQ(parser.ParseJson<System::Decimal>(c.json).ToString(), c.text) << c.json;
    // One more than the largest value.
    EXPECT_THROW(parser.ParseJson<System::Decimal>("79228162514264337593543950336"), System::OverflowException);
    EXPECT_THROW(parser.ParseJson<System::Decimal>("1.2.3"), System::FormatException);
    // Equality goes by value, so the different scales do not matter although the texts differ.
    EXPECT_TRUE(System::Decimal::Parse("1.50") == System::Decimal::Parse("1.5"));
}
} // namespace
