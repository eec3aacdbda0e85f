/*
 * Exercises the patcher that gives a resource type to catalogue locations which have none, or just
 * the general Engine.Object. The fixture loads a small catalogue into the shared locator and
 * collects log texts in a list, so cases can check both the changed types and the lines reported.
 * A patch runs as a task: the cases start it, step the player until it completes, then read its
 * result, which is also where a failure surfaces. Locator, patcher and player are global, so they
 * are reset around each case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/Content/ContentSystem.h"
#include "engine/GameObject.h"
#include "engine/Player.h"
#include "engine/Resources.h"
#include "launcher/Plugins/LocationPatcher/AddressablesCompactLocationPatcher.h"

using Engine::ContentCatalogue;
using Engine::ContentSystem;
using FrameworkRoot::Plugins::LocationPatcher::AddressablesCompactLocationPatcher;
using System::Threading::Tasks::Task;

namespace {

// A location class that cannot record a type.
class FixedLocation final : public Engine::IResourceLocation {
public:
    // Key, id and provider share one string, as the patcher's warning is expected to name the
    // class and not these values.
    const std::string& PrimaryKey() const override { return _key; }
    const std::string& InternalId() const override { return _key; }
    const std::string& ProviderId() const override { return _key; }
    const std::vector<Engine::LocationPtr>& Dependencies() const override { return _deps; }
    const System::Type* ResourceType() const override { return nullptr; }

private:
    std::string _key = "fixed";
    std::vector<Engine::LocationPtr> _deps;
};

class ContentLocationPatcher : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Player::ResetForTests();
        ContentSystem::ResetForTests();
        AddressablesCompactLocationPatcher::ResetForTests();
        // The callback captures the fixture, so TearDown has to unsubscribe it before the fixture
        // goes away.
        _token = Engine::Application::logMessageReceivedThreaded().Subscribe(
            [this](const std::string& text, const std::string&, Engine::LogType) { lines.push_back(text); });
        // The key "hero" has two locations, one typed as the general Engine.Object and one
        // untyped. "typed" already has a specific type, and "plain" has none.
        ContentSystem::Locator().Add(ContentCatalogue::Parse(R"({"version": 1, "id": "main",
          "bundles": [{"id": "b", "file": "b.bundle", "size": 1, "crc": 0, "hash": "00"}],
          "locations": [
            {"keys": ["hero"], "type": "Engine.Object", "bundle": "b", "entry": "hero.json", "provider": "Template"},
            {"keys": ["hero"], "bundle": "b", "entry": "hero_sub.json", "provider": "Template"},
            {"keys": ["typed"], "type": "Engine.GameObject", "bundle": "b", "entry": "t.json", "provider": "Template"},
            {"keys": ["plain"], "bundle": "b", "entry": "p.txt", "provider": "TextAsset"}]})"),
                                     {"/local", "/remote"});
    }
    void TearDown() override {
        Engine::Application::logMessageReceivedThreaded().Unsubscribe(_token);
        ContentSystem::ResetForTests();
        AddressablesCompactLocationPatcher::ResetForTests();
        Engine::Player::ResetForTests();
    }

    template <class T>
    void Finish(const Task<T>& task) {
        // Ten frames at most, so a task that gets stuck fails the assertion below and does not
        // hang the run. A failed task counts as completed too.
        for (int frame = 0; frame < 10 && !task.IsCompleted(); ++frame) Engine::Player::Step();
        ASSERT_TRUE(task.IsCompleted());
    }
    // Lists the type names in the order the locator returns them, with "null" for a location
    // without a type.
    static std::vector<std::string> Types(const std::string& key) {
        std::vector<std::string> out;
        for (const auto& l : ContentSystem::Locator().Locate(key))
            out.push_back(l->ResourceType() ? l->ResourceType()->Name() : "null");
        return out;
    }

    std::vector<std::string> lines;

private:
    Engine::CallbackToken _token = 0;
};

} // namespace

TEST_F(ContentLocationPatcher, TypesEveryUntypedLocationOfEachAddressOnce) {
    auto task = AddressablesCompactLocationPatcher::FixLocationTypes<Engine::TextAsset>({"hero", "typed", "plain"});
    Finish(task);
    // Completion alone does not mean success; Result throws the task's failure, if there was one.
    task.Result();
    EXPECT_EQ(Types("hero"), (std::vector<std::string>{"TextAsset", "TextAsset"}));
    EXPECT_EQ(Types("typed"), (std::vector<std::string>{"GameObject"})) << "a specific type is never changed";
    EXPECT_EQ(Types("plain"), (std::vector<std::string>{"TextAsset"}));
    // Three lines for four locations: both under "hero" and the one under "plain" are changed,
    // while "typed" is left alone without a line.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[AddressablesPatch] 已修复 Location 类型 <hero>: Object → TextAsset",
                         "[AddressablesPatch] 已修复 Location 类型 <hero>: null → TextAsset",
                         "[AddressablesPatch] 已修复 Location 类型 <plain>: null → TextAsset",
                     }));

    // After the first call both "hero" locations are TextAsset, which is neither null nor Object,
    // so a request for GameObject finds nothing to change.
    lines.clear();
    auto again = AddressablesCompactLocationPatcher::FixLocationTypes<Engine::GameObject>({"hero"});
    Finish(again);
    EXPECT_TRUE(lines.empty()) << "the second call finds the type set";
}

TEST_F(ContentLocationPatcher, EmptyListCompletesAtOnce) {
    auto task = AddressablesCompactLocationPatcher::FixLocationTypes<Engine::TextAsset>({});
    EXPECT_TRUE(task.IsCompleted());
}

TEST_F(ContentLocationPatcher, AFailedLookUpEndsTheWalkAndReachesTheCaller) {
    ContentSystem::ResetForTests();  // no catalogue: the look-up fails
    auto task = AddressablesCompactLocationPatcher::FixLocationTypes<Engine::TextAsset>({"hero", "plain"});
    Finish(task);
    // The failure on "hero" is held by the task and thrown from Result. No line was written, so
    // "plain" was not patched after it.
    EXPECT_THROW(task.Result(), System::InvalidOperationException);
    EXPECT_TRUE(lines.empty());
}

TEST_F(ContentLocationPatcher, AClassWithoutATypeIsWarnedAboutOnce) {
    auto fixed = std::make_shared<FixedLocation>();
    AddressablesCompactLocationPatcher::FixLocationType<Engine::TextAsset>(fixed);
    AddressablesCompactLocationPatcher::FixLocationType<Engine::TextAsset>(fixed);
    // A null location is ignored without a line, so the total stays at the one warning from the
    // first of the two calls before it.
    AddressablesCompactLocationPatcher::FixLocationType(nullptr, &System::TypeOf<Engine::TextAsset>());
    ASSERT_EQ(lines.size(), 1u);
    // Calling rfind with position 0 tests for a prefix. Only the start and the end of the text are
    // checked, since the class name between them may carry a namespace.
    EXPECT_EQ(lines[0].rfind("[AddressablesPatch] 警告：在 ", 0), 0u);
    EXPECT_NE(lines[0].find("FixedLocation 中未找到字段 'm_Type'。"), std::string::npos) << lines[0];
}

TEST_F(ContentLocationPatcher, InitializeWritesItsLineOnce) {
    AddressablesCompactLocationPatcher::Initialize();
    AddressablesCompactLocationPatcher::Initialize();
    EXPECT_TRUE(AddressablesCompactLocationPatcher::isPatched());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "AddressableCompactLocationPatcher 补丁已激活！准备修复 CompactLocation 类型问题喵～ ฅ(=´ω=)ฅ"}));
}
