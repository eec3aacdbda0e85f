// Utility::Json: what the helper receives (the "items" wrapper exactly), the pass-through
// rules, error wrapping, the helper removed, the default helper's round trip and a seeded
// run of broken texts.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/describe/class.hpp>

#include "runtime/Collections/List.h"
#include "runtime/Exception.h"
#include "runtime/Type.h"
#include "utility/Json/DefaultJsonHelper.h"
#include "utility/Json/Json.h"
#include "tests/support/MessageOf.h"

using Json = ModuleRuntime::Utility::Json;
using ModuleRuntime::DefaultJsonHelper;
using ModuleRuntime::IJsonHelper;
using System::Collections::Generic::List;

namespace UtilityJsonTests {

// A target with a number, a text and a list, so one type covers the field kinds these tests need.
// The defaults are what a conversion from empty text yields.
struct Body {
    int statusCode = 0;
    std::string message;
    List<int> values;
};
BOOST_DESCRIBE_STRUCT(Body, (), (statusCode, message, values))

class Reply : public System::Object {
public:
    int code = 0;
    BOOST_DESCRIBE_CLASS(Reply, (), (code), (), ())
};

} // namespace UtilityJsonTests

MR_REGISTER_TYPE(UtilityJsonTests::Reply)
MR_ENGINE_JSON_TYPE(UtilityJsonTests::Reply)

namespace {

using namespace UtilityJsonTests;

using TestSupport::MessageOf;

// Records what it is asked and answers through the engine's utility; can be told to fail.
class RecordingHelper : public DefaultJsonHelper {
public:
    // Texts handed to the two ToObject overloads, in call order. Types also has an entry for each
    // ToJson call, so the two lists line up just while a test does no ToJson.
    std::vector<std::string> texts;
    std::vector<std::string> types;
    // Picks the failure: Invalid throws the exception type that the facade passes on unchanged,
    // Other throws a standard exception that it has to wrap.
    enum class Fail { None, Invalid, Other } fail = Fail::None;

    std::string ToJson(const ObjectRef& obj) override {
        types.push_back(obj.Type().FullName());
        Check();
        return DefaultJsonHelper::ToJson(obj);
    }
    void ToObject(const TargetRef& target, std::string_view json) override {
        texts.emplace_back(json);
        types.push_back(target.Type().FullName());
        Check();
        DefaultJsonHelper::ToObject(target, json);
    }
    std::shared_ptr<System::Object> ToObject(const System::Type& type, std::string_view json) override {
        // Recording comes before Check, so a call that is told to fail still leaves its trace.
        texts.emplace_back(json);
        types.push_back(type.FullName());
        Check();
        return DefaultJsonHelper::ToObject(type, json);
    }

private:
    void Check() {
        if (fail == Fail::Invalid) throw System::InvalidOperationException("helper says no.");
        if (fail == Fail::Other) throw std::runtime_error("boom");
    }
};

class UtilityJson : public ::testing::Test {
protected:
    void SetUp() override { Json::SetJsonHelper(helper); }
    // The helper slot is static and outlives the test, so the default helper is put back for
    // whichever test runs next.
    void TearDown() override { Json::SetJsonHelper(std::make_shared<DefaultJsonHelper>()); }
    std::shared_ptr<RecordingHelper> helper = std::make_shared<RecordingHelper>();
};

TEST_F(UtilityJson, ArrayIntoAListGoesWrapped) {
    // The text starts with a bracket and the target is a list, so the facade wraps it: [1,2,3]
    // reaches the helper as {"items":[1,2,3]}, and the list is then taken out of the wrapper.
    auto list = Json::ToGenericObject<List<int>>("[1,2,3]");
    EXPECT_EQ(list, (List<int>{1, 2, 3}));
    ASSERT_EQ(helper->texts.size(), 1u);
    EXPECT_EQ(helper->texts[0], R"({"items":[1,2,3]})");

    auto vec = Json::ToGenericObject<std::vector<int>>("[4]");
    EXPECT_EQ(vec, std::vector<int>{4});
    EXPECT_EQ(helper->texts[1], R"({"items":[4]})");

    // With a leading blank it is not wrapped: the helper gets the text as it is.
    EXPECT_EQ(Json::ToGenericObject<List<int>>(" [1,2,3]"), (List<int>{1, 2, 3}));
    EXPECT_EQ(helper->texts[2], " [1,2,3]");
    // The recorded type is the list itself, which shows that this call used neither the wrapper
    // text nor a wrapper type.
    EXPECT_EQ(helper->types[2], "System.Collections.Generic.List<int>");
}

TEST_F(UtilityJson, PassThroughAndDefaults) {
    // A string target receives the text untouched, even when it looks like an array or is not
    // valid JSON. Null becomes an empty string.
    EXPECT_EQ(Json::ToGenericObject<std::string>("[1,2]"), "[1,2]");
    EXPECT_EQ(Json::ToGenericObject<std::string>("{not json"), "{not json");
    EXPECT_EQ(Json::ToGenericObject<std::string>(nullptr), "");
    EXPECT_EQ(Json::ToGenericObject<int>(""), 0);
    EXPECT_EQ(Json::ToGenericObject<bool>(nullptr), false);
    EXPECT_EQ(Json::ToGenericObject<List<int>>(""), List<int>{});
    EXPECT_EQ(Json::ToGenericObject<Body>(std::optional<std::string>()).statusCode, 0);
    // None of the calls above reached the helper: string targets and null or empty texts are
    // settled in the facade.
    EXPECT_TRUE(helper->texts.empty());

    Body body = Json::ToGenericObject<Body>(R"({"statusCode":404,"message":"gone"})");
    EXPECT_EQ(body.statusCode, 404);
    EXPECT_EQ(helper->texts.back(), R"({"statusCode":404,"message":"gone"})");
    // Not a list target: the array goes to the helper unwrapped, and the engine refuses it.
    EXPECT_THROW(Json::ToGenericObject<int>("[1]"), System::InvalidOperationException);
    EXPECT_EQ(helper->texts.back(), "[1]");
}

TEST_F(UtilityJson, DynamicTypedObjectRefusesArrayIntoListFirst) {
    int calls = 0;
    // The refusal comes before any parsing or conversion, which is why both the callback count and
    // the helper's list are still empty afterwards.
    EXPECT_EQ(MessageOf([&] {
                  Json::ToDynamicTypedObject<List<int>, List<int>>("[1]", [&](List<int> l) {
                      ++calls;
                      return l;
                  });
              }),
              "Cannot parse List into a dynamic type object");
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(helper->texts.empty());

    // An array into a non-list target parses the first stage (a list) once.
    int total = Json::ToDynamicTypedObject<List<int>, int>("[1,2,3]", [&](List<int> l) {
        ++calls;
        int sum = 0;
        for (int v : l) sum += v;
        return sum;
    });
    EXPECT_EQ(total, 6);
    // The list is parsed once and handed to the callback: 1 + 2 + 3 gives 6. A second entry here
    // would mean the text had been parsed again.
    EXPECT_EQ(helper->texts.size(), 1u);
    std::string kind = Json::ToDynamicTypedObject<Body, std::string>(R"({"statusCode":1})", [](Body b) {
        return b.statusCode == 1 ? std::string("one") : std::string("other");
    });
    EXPECT_EQ(kind, "one");
    // Empty text still runs the callback, on a default Body: statusCode 0 plus 5 gives 5.
    EXPECT_EQ((Json::ToDynamicTypedObject<Body, int>("", [](Body b) { return b.statusCode + 5; })), 5);
}

TEST_F(UtilityJson, HelperErrorsPassOrAreWrapped) {
    helper->fail = RecordingHelper::Fail::Invalid;
    EXPECT_EQ(MessageOf([] { Json::ToJson(Body{}); }), "helper says no.");
    EXPECT_EQ(MessageOf([] { Json::ToObject<Body>("{}"); }), "helper says no.");
    helper->fail = RecordingHelper::Fail::Other;
    try {
        Json::ToJson(Body{});
        FAIL();
    } catch (const System::InvalidOperationException& e) {
        EXPECT_EQ(e.Message(), "Can not convert to JSON with exception 'boom'.");
        // Wrapping must keep the original exception as the inner one, since the outer message
        // holds just its text.
        EXPECT_TRUE(e.InnerExceptionPtr());
    }
    EXPECT_EQ(MessageOf([] { Json::ToObject<Body>("{}"); }), "Can not convert to object with exception 'boom'.");
    EXPECT_EQ(MessageOf([] { Json::ToObject(&System::TypeOf<Reply>(), "{}"); }),
              "Can not convert to object with exception 'boom'.");
    // The engine's own argument errors are wrapped with their full text.
    helper->fail = RecordingHelper::Fail::None;
    // Here the helper itself does not fail on request; the engine rejects an array for an object
    // target. The wrapped text includes the exception's type name, and rfind from position 0
    // compares the prefix alone, leaving the rest of the message open.
    std::string message = MessageOf([] { Json::ToObject<Body>("[1]"); });
    EXPECT_EQ(message.rfind("Can not convert to object with exception 'System.ArgumentException: JSON must represent an "
                            "object type.",
                            0),
              0u)
        << message;
}

TEST_F(UtilityJson, WithoutAHelper) {
    Json::SetJsonHelper(nullptr);
    EXPECT_EQ(MessageOf([] { Json::ToJson(1); }), "JSON helper is invalid.");
    EXPECT_EQ(MessageOf([] { Json::ToObject<Body>("{}"); }), "JSON helper is invalid.");
    EXPECT_EQ(MessageOf([] { Json::ToObject(nullptr, "{}"); }), "JSON helper is invalid.");  // helper checked first
    EXPECT_EQ(MessageOf([] { Json::ToGenericObject<List<int>>("[1]"); }), "JSON helper is invalid.");
    EXPECT_EQ(Json::ToGenericObject<int>(""), 0);  // never reaches the helper
    Json::SetJsonHelper(helper);
    // With a helper back in place the same call gets as far as the type check, so the earlier
    // message was decided by the order of the checks.
    EXPECT_EQ(MessageOf([] { Json::ToObject(nullptr, "{}"); }), "Object type is invalid.");
}

TEST(UtilityJsonHelperSlot, AHelperReplacedDuringItsCallLivesToTheEnd) {
    // The helper drops itself from the facade mid-call, then uses its own state.
    struct SelfRemoving : DefaultJsonHelper {
        std::string tail = "kept alive";
        std::string ToJson(const ObjectRef&) override {
            // This drops the facade's own reference while the method is still running. Reading
            // tail afterwards is valid only because the caller holds another reference until the
            // call returns.
            Json::SetJsonHelper(nullptr);
            return tail;
        }
    };
    Json::SetJsonHelper(std::make_shared<SelfRemoving>());
    EXPECT_EQ(Json::ToJson(1), "kept alive");
    EXPECT_EQ(MessageOf([] { Json::ToJson(1); }), "JSON helper is invalid.");
    // There is no fixture here to restore the slot, so the test does it itself.
    Json::SetJsonHelper(std::make_shared<DefaultJsonHelper>());
}

// One thread replaces the helper without pause while the other converts. ToJson and ToObject may
// each meet a different instance, but all are default helpers, so the value 3 must survive every
// round trip.
TEST(UtilityJsonHelperSlot, ConversionsWhileAnotherThreadSwapsHelpers) {
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop.load()) Json::SetJsonHelper(std::make_shared<DefaultJsonHelper>());
    });
    Body body;
    body.statusCode = 3;
    for (int i = 0; i < 2000; ++i) EXPECT_EQ(Json::ToObject<Body>(Json::ToJson(body)).statusCode, 3);
    // The flag must be set before the join, because the swapping loop has no other way to end.
    stop = true;
    swapper.join();
}

TEST(UtilityJsonDefault, CompactAllFieldsAndBack) {
    Body body;
    body.statusCode = 0;
    body.message = "";
    body.values = {0};
    std::string text = Json::ToJson(body);
    EXPECT_EQ(text, R"({"statusCode":0,"message":"","values":[0]})");  // zero-valued fields kept
    Body back = Json::ToObject<Body>(text);
    EXPECT_EQ(back.values, (List<int>{0}));
    // This overload takes the type at run time and returns the base object pointer. The cast gives
    // null if an object of another type was created.
    auto reply = std::dynamic_pointer_cast<Reply>(Json::ToObject(&System::TypeOf<Reply>(), R"({"code":7})"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code, 7);
    // The list elements are described structs, each with one field missing from the text, and both
    // must still be counted.
    EXPECT_EQ(Json::ToGenericObject<List<Body>>(R"([{"statusCode":1},{"message":"m"}])").Count(), 2);
}

TEST(UtilityJsonDefault, SeededRunOfBrokenTexts) {
    const std::string seeds[] = {R"({"statusCode":404,"message":"gone","values":[1,2,3]})", R"([1,2,3])",
                                 R"({"values":[{"a":[]}],"message":"\u00e9\ud83d\ude00"})"};
    std::mt19937 rng(42);
    // The seed text follows round % 3 and the target type round % 2, so each of the six pairings
    // gets 500 rounds.
    for (int round = 0; round < 3000; ++round) {
        std::string text = seeds[round % 3];
        int edits = 1 + static_cast<int>(rng() % 4);
        // An earlier erase can leave the text empty, and the modulo by its size below would then
        // divide by zero.
        for (int k = 0; k < edits && !text.empty(); ++k) {
            std::size_t at = rng() % text.size();
            switch (rng() % 3) {
                // Erases one to three characters, fewer at the end of the text. The other edits
                // overwrite one place with an arbitrary byte or insert one of eleven characters
                // that matter to JSON syntax.
                case 0: text.erase(at, 1 + rng() % 3); break;
                case 1: text[at] = static_cast<char>(rng()); break;
                default: text.insert(at, 1, "{}[]\",:\\0e-"[rng() % 11]);
            }
        }
        // Some edited texts are still valid, so a conversion without an exception is fine. Any
        // other exception type escapes the handler and fails the test.
        try {
            if (round % 2) (void)Json::ToGenericObject<List<int>>(text);
            else (void)Json::ToGenericObject<Body>(text);
        } catch (const System::InvalidOperationException& e) {
            EXPECT_EQ(e.Message().rfind("Can not convert to object with exception '", 0), 0u) << e.Message();
        }
    }
}

} // namespace
