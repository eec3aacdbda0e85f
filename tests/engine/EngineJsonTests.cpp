// Engine::EngineJson: compact JSON of listed public fields, reads that keep defaults and
// ignore strangers, clear errors for the wrong kinds, and creation by registered type.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <boost/describe/class.hpp>

#include "engine/EngineJson.h"
#include "runtime/Collections/List.h"
#include "runtime/Type.h"

using Engine::EngineJson;
using System::Collections::Generic::List;

namespace EngineJsonTests {

// Written to JSON as its number, so High appears as 7, not as a name.
enum class Rank { Low = 1, High = 7 };

struct Point {
    int x = 0;
    int y = 0;
    // Lets EXPECT_EQ compare points directly; Record has no such operator and is compared through
    // its JSON text.
    friend bool operator==(const Point&, const Point&) = default;
};
// The listed members are what gets written, in this order. A field added to the struct must be
// listed here too.
BOOST_DESCRIBE_STRUCT(Point, (), (x, y))

struct Base {
    int id = 0;
};
BOOST_DESCRIBE_STRUCT(Base, (), (id))

struct Record : Base {
    // The defaults of name and ratio are not zero, so a test can tell a field that kept its value
    // from one that was cleared.
    std::string name = "none";
    bool on = false;
    float ratio = 0.5f;
    double exact = 0;
    std::int64_t big = 0;
    // Must be treated as a number from 0 to 255, not as a character.
    std::uint8_t small = 0;
    Rank rank = Rank::Low;
    Point at;
    List<int> scores;
    std::vector<Point> path;
    Engine::Vector2 offset;
};
// Naming Base here brings in its id, which is written ahead of Record's own fields.
BOOST_DESCRIBE_STRUCT(Record, (Base), (name, on, ratio, exact, big, small, rank, at, scores, path, offset))

class Settings : public System::Object {
public:
    int level = 3;
    std::string title;
    BOOST_DESCRIBE_CLASS(Settings, (), (level, title), (), ())
};

} // namespace EngineJsonTests

// Prepares Settings for creation from a System::Type, where the caller does not name the C++ class
// as a template argument.
MR_REGISTER_TYPE(EngineJsonTests::Settings)
MR_ENGINE_JSON_TYPE(EngineJsonTests::Settings)

namespace {

using namespace EngineJsonTests;

TEST(EngineJsonWrite, CompactTextOfEveryListedFieldBaseFirst) {
    Record r;
    r.id = 4;
    r.name = "a\"b\\c\n\x01é";
    r.on = true;
    // Must print as 0.1; widening the float to double first would give 0.10000000149011612.
    r.ratio = 0.1f;
    r.exact = 0.1;
    // One past 2^53 in magnitude, which a double cannot hold exactly, so the value has to be
    // written as an integer.
    r.big = -9007199254740993;
    r.small = 255;
    r.rank = Rank::High;
    r.at = {1, -2};
    r.scores = {1, 2, 3};
    r.path = {{0, 0}, {5, 6}};
    r.offset = {0.1f, 0};
    EXPECT_EQ(EngineJson::ToJson(r),
              R"({"id":4,"name":"a\"b\\c\n\u0001é","on":true,"ratio":0.1,"exact":0.1,"big":-9007199254740993,)"
              R"("small":255,"rank":7,"at":{"x":1,"y":-2},"scores":[1,2,3],"path":[{"x":0,"y":0},{"x":5,"y":6}],)"
              R"("offset":{"x":0.1,"y":0}})");
    // Zero-valued and empty fields are written too.
    EXPECT_EQ(EngineJson::ToJson(Point{}), R"({"x":0,"y":0})");
}

TEST(EngineJsonWrite, TextIsAlwaysValidJson) {
    Record r;
    // Neither byte is valid UTF-8 here: 0xFF never is, and 0xC3 lacks its second byte. Each one
    // becomes U+FFFD, the bytes EF BF BD.
    r.name = std::string("bad\xFF\xC3");
    // JSON has no NaN or infinity, so both are written as null.
    r.ratio = std::numeric_limits<float>::quiet_NaN();
    r.exact = INFINITY;
    std::string text = EngineJson::ToJson(r);
    auto parsed = nlohmann::json::parse(text);
    EXPECT_EQ(parsed["name"], "bad\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_TRUE(parsed["ratio"].is_null());
    // Read back, a null keeps the field's value.
    Record back = EngineJson::FromJson<Record>(text);
    EXPECT_EQ(back.ratio, 0.5f);
    EXPECT_EQ(back.exact, 0);
}

TEST(EngineJsonRead, RoundTripMissingKeepUnknownIgnored) {
    Record r;
    r.id = 9;
    r.name = "x";
    // The smallest 64-bit value has no positive counterpart, so reading the digits first and
    // negating afterwards would overflow.
    r.big = std::numeric_limits<std::int64_t>::min();
    r.ratio = 3.4028235e38f;
    r.exact = 1e-300;
    r.scores = {7};
    r.path = {{1, 2}};
    Record back = EngineJson::FromJson<Record>(EngineJson::ToJson(r));
    EXPECT_EQ(EngineJson::ToJson(back), EngineJson::ToJson(r));
    // Compared directly too, since two equal texts alone would not reveal a value altered the same
    // way on both trips.
    EXPECT_EQ(back.big, r.big);
    EXPECT_EQ(back.ratio, r.ratio);

    // Nested objects are filled in place like the outer one: "at" sets y and keeps x at 0. The
    // unknown member is skipped with everything inside it.
    Record partial = EngineJson::FromJson<Record>(R"({"name":"n","unknown":{"deep":[1,2]},"at":{"y":5},"offset":{"y":2}})");
    EXPECT_EQ(partial.offset.x, 0);
    EXPECT_EQ(partial.offset.y, 2);
    EXPECT_EQ(partial.name, "n");
    EXPECT_EQ(partial.ratio, 0.5f);
    EXPECT_EQ(partial.at, (Point{0, 5}));

    Record over;
    over.name = "kept";
    over.id = 1;
    // Writes into an existing object, so members absent from the text keep their current values
    // instead of the defaults.
    EngineJson::FromJsonOverwrite(R"({"id":2})", over);
    EXPECT_EQ(over.id, 2);
    EXPECT_EQ(over.name, "kept");

    EXPECT_EQ(EngineJson::FromJson<List<int>>("[1,2]"), (List<int>{1, 2}));
    EXPECT_EQ(EngineJson::FromJson<int>("5"), 5);
    // 2.0 is accepted for an integer field because it is whole, and 1 for a float field.
    EXPECT_EQ(EngineJson::FromJson<Record>(R"({"big":2.0,"ratio":1})").big, 2);
}

TEST(EngineJsonRead, BadInputRaisesArgumentErrors) {
    struct Case {
        const char* json;
        const char* message;
    };
    // Messages name the full path to the bad value, with dots for members and an index for array
    // items, as in path[1].x. Range limits follow the field's type: 3000000000 is too big for id,
    // 256 for small, and 9.3e18 for big, whose limit is about 9.22e18.
    const Case cases[] = {
        {"[1,2]", "JSON must represent an object type."},
        {"5", "JSON must represent an object type."},
        {"null", "JSON must represent an object type."},
        {R"({"id":"1"})", "JSON value of 'id' is not a number."},
        {R"({"id":1.5})", "JSON value of 'id' is not a whole number."},
        {R"({"id":3000000000})", "JSON value of 'id' is out of range."},
        {R"({"id":-1e300})", "JSON value of 'id' is out of range."},
        {R"({"small":256})", "JSON value of 'small' is out of range."},
        {R"({"small":-1})", "JSON value of 'small' is out of range."},
        {R"({"big":9.3e18})", "JSON value of 'big' is out of range."},
        {R"({"on":1})", "JSON value of 'on' is not true or false."},
        {R"({"name":5})", "JSON value of 'name' is not a text."},
        {R"({"at":[1]})", "JSON value of 'at' is not an object."},
        {R"({"path":[{"x":1},{"x":"a"}]})", "JSON value of 'path[1].x' is not a number."},
        {R"({"scores":{}})", "JSON value of 'scores' is not an array."},
        {R"({"offset":{"x":"1"}})", "JSON value of 'offset.x' is not a number."},
        {R"({"offset":[1,2]})", "JSON value of 'offset' is not an object."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            EngineJson::FromJson<Record>(c.json);
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << "nothing raised";
        } catch (const System::ArgumentException& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
    // Empty text, a cut-off object, a missing value, a raw invalid byte and trailing text. Bad
    // UTF-8 is refused when read, although the writer replaces it.
    for (const char* broken : {"", "{", R"({"id":})", "{\"name\":\"\xFF\"}", "{}x"}) {
        SCOPED_TRACE(broken);
        try {
            EngineJson::FromJson<Record>(broken);
            ADD_FAILURE() << "nothing raised";
        } catch (const System::ArgumentException& e) {
            // Searching backwards from position 0 can match only at the start, so this tests the
            // prefix and leaves the parser's own details open.
            EXPECT_EQ(e.Message().rfind("JSON parse error: ", 0), 0u) << e.Message();
        }
    }
}

TEST(EngineJsonRead, RegisteredTypesAreCreatedByType) {
    auto obj = EngineJson::FromJson(R"({"title":"t"})", System::TypeOf<Settings>());
    // Creation by type returns a general object pointer, so the cast also proves that the concrete
    // class was made.
    auto settings = std::dynamic_pointer_cast<Settings>(obj);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->level, 3);
    EXPECT_EQ(settings->title, "t");
    EXPECT_THROW(EngineJson::FromJson("[]", System::TypeOf<Settings>()), System::ArgumentException);
    // The text is valid, so it is the requested type that is refused here.
    EXPECT_THROW(EngineJson::FromJson("{}", System::TypeOf<System::Object>()), System::ArgumentException);
}

} // namespace
