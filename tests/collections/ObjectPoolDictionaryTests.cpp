// Pool-backed dictionaries: one pooled value per key, taken on first request and given back
// on release, and the component form's clones with their default actions.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "VariableTestSupport.h"
#include "collections/DicWithObjPool/DictionaryWithComponentPool.h"
#include "collections/DicWithObjPool/DictionaryWithObjPool.h"
#include "engine/GameObject.h"
#include "engine/Graphics.h"
#include "engine/Player.h"
#include "engine/Transform.h"
#include "runtime/Exception.h"

using namespace ModuleRuntime::DicWithObjPool;
using Engine::GameObject;
using Engine::Ref;

namespace {

using Value = std::shared_ptr<int>;

// A dictionary over a pool that numbers what it makes and journals its callbacks.
struct Journaled {
    int made = 0;
    std::vector<std::string> journal;
    DictionaryWithObjPool<std::string, Value> dic{
        [this] { return std::make_shared<int>(++made); }, Note("get"), Note("release"), Note("destroy")};

    DictionaryWithObjPool<std::string, Value>::Action Note(const char* what) {
        return [this, what](const Value& v) { journal.push_back(what + std::to_string(*v)); };
    }
};

TEST(ObjectPoolDictionary, OneValuePerKeyReusedAfterRelease) {
    Journaled j;
    Value held;
    EXPECT_FALSE(j.dic.TryGetValue("a", held));
    EXPECT_EQ(j.made, 0);  // a lookup never takes from the pool

    Value a = j.dic.Get("a");
    EXPECT_EQ(j.dic.Get("a"), a);
    EXPECT_EQ(j.made, 1);
    EXPECT_TRUE(j.dic.ContainsKey("a"));
    ASSERT_TRUE(j.dic.TryGetValue("a", held));
    EXPECT_EQ(held, a);

    j.dic.Release("a");
    j.dic.Release("a");        // not held any more: nothing
    j.dic.Release("unknown");  // never held: nothing
    EXPECT_FALSE(j.dic.ContainsKey("a"));
    EXPECT_EQ(j.dic.Get("b"), a);  // the parked value, not a new one
    EXPECT_EQ(j.made, 1);
    EXPECT_EQ(j.journal, (std::vector<std::string>{"get1", "release1", "get1"}));
}

TEST(ObjectPoolDictionary, ReleaseAllAndClear) {
    Journaled j;
    for (const char* key : {"x", "y", "z"}) j.dic.Get(key);
    j.journal.clear();
    j.dic.ReleaseAll();
    EXPECT_EQ(j.journal, (std::vector<std::string>{"release1", "release2", "release3"}));  // the map's order
    for (const char* key : {"x", "y", "z"}) EXPECT_FALSE(j.dic.ContainsKey(key));

    // Clear destroys the parked values and forgets the held ones without giving them back.
    Value kept = j.dic.Get("k");
    j.journal.clear();
    j.dic.Clear();
    EXPECT_EQ(j.journal, (std::vector<std::string>{"destroy1", "destroy2"}));
    EXPECT_FALSE(j.dic.ContainsKey("k"));
    Value fresh = j.dic.Get("k");
    EXPECT_NE(fresh, kept);
    EXPECT_EQ(j.made, 4);
}

class ObjectPoolComponentDictionary : public VariablePoolTests::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        original = GameObject::CreateAsset("Icon");
        original->AddComponent<Engine::Image>();
        parent = GameObject::Create("Parent")->transform();
    }
    Ref<GameObject> original;
    Ref<Engine::Transform> parent;
};

TEST_F(ObjectPoolComponentDictionary, DefaultActionsSwitchClonesUnderTheParent) {
    DictionaryWithComponentPool<int, Engine::Image> dic(original, parent);
    Ref<Engine::Image> one = dic.Get(1);
    ASSERT_TRUE(one);
    EXPECT_TRUE(one->gameObject()->activeSelf());
    EXPECT_EQ(one->transform()->parent(), parent);
    EXPECT_NE(one->gameObject(), original);

    // Released: switched off, left under its current parent.
    auto elsewhere = GameObject::Create("Elsewhere")->transform();
    one->transform()->SetParent(elsewhere);
    dic.Release(1);
    EXPECT_FALSE(one->gameObject()->activeSelf());
    EXPECT_EQ(one->transform()->parent(), elsewhere);
    EXPECT_EQ(dic.Get(2), one);
    EXPECT_TRUE(one->gameObject()->activeSelf());

    Ref<Engine::Image> three = dic.Get(3);
    dic.ReleaseAll();
    EXPECT_FALSE(one->gameObject()->activeSelf());
    EXPECT_FALSE(three->gameObject()->activeSelf());
    EXPECT_FALSE(dic.ContainsKey(2));

    // Clear: the parked clones go at the end of the frame; a held one stays on, untracked.
    Ref<Engine::Image> held = dic.Get(4);
    Ref<Engine::Image> parked = one == held ? three : one;
    dic.Clear();
    EXPECT_TRUE(parked);
    Engine::Player::Step();
    EXPECT_FALSE(parked);
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->gameObject()->activeSelf());
    EXPECT_NE(dic.Get(4), held);
}

TEST_F(ObjectPoolComponentDictionary, GivenActionsReplaceTheDefaults) {
    int gets = 0;
    DictionaryWithComponentPool<int, Engine::Image> dic(original, parent, [&](const Ref<Engine::Image>&) { ++gets; });
    Ref<Engine::Image> one = dic.Get(1);
    EXPECT_EQ(gets, 1);
    EXPECT_FALSE(one->gameObject()->activeSelf());  // the default switch-on did not run
    dic.Release(1);
    EXPECT_FALSE(one->gameObject()->activeSelf());
}

TEST_F(ObjectPoolComponentDictionary, ATemplateWithoutTheComponentLeavesNoClone) {
    DictionaryWithComponentPool<int, Engine::Text> dic(original, parent);
    try {
        dic.Get(1);
        FAIL() << "no error";
    } catch (const System::InvalidOperationException& e) {
        EXPECT_NE(e.Message().find("Engine.Text"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(parent->childCount(), 0);
    EXPECT_FALSE(dic.ContainsKey(1));
}

TEST_F(ObjectPoolComponentDictionary, ClearAfterTheParkedClonesWereDestroyed) {
    DictionaryWithComponentPool<int, Engine::Image> dic(original, parent);
    Ref<Engine::Image> one = dic.Get(1);
    dic.Release(1);
    Engine::Object::DestroyImmediate(parent->gameObject());  // as a scene change does
    ASSERT_FALSE(one);
    EXPECT_NO_THROW(dic.Clear());
}

} // namespace
