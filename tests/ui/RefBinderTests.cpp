// The reference binder: entries fetched by position and type, failures logged to the engine.

#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "engine/Graphics.h"
#include "ui/Binder/RefBinder.h"

using Lurn::Binder::RefBinder;
using Engine::GameObject;
using Engine::Ref;

namespace {

class RefBinderTest : public UiTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        auto go = GameObject::Create("View");
        binder = go->AddComponent<RefBinder>();
        label = GameObject::Create("Label");
        image = label->AddComponent<Engine::Image>();
        // Entries 0, 1 and 2 are a component, a game object and an asset, so the tests cover each
        // kind of object. Index 3 is the first one outside the list until a test appends more.
        binder->bindCompList = {image, label, Engine::Object::Create<Engine::Material>()};
    }
    Ref<RefBinder> binder;
    Ref<GameObject> label;
    Ref<Engine::Image> image;
};

TEST_F(RefBinderTest, EntriesComeBackByPositionAsTheirTypeOrABaseOfIt) {
    UiTest::LogCapture log;
    EXPECT_TRUE(binder->GetBindComponent<Engine::Image>(0) == image);
    EXPECT_TRUE(binder->GetBindComponent<Engine::Graphic>(0) == image);
    EXPECT_TRUE(binder->GetBindComponent<GameObject>(1) == label);
    EXPECT_TRUE(binder->GetBindComponent<Engine::Material>(2));
    EXPECT_EQ(log.Count(Engine::LogType::Error), 0);
}

// Two appended entries make the list five long: 3 is a destroyed object, 4 is null, and 5 becomes
// the first index out of range.
TEST_F(RefBinderTest, FailuresLogOneEngineErrorAndGiveNone) {
    auto destroyed = GameObject::Create("Gone");
    binder->bindCompList.push_back(destroyed);
    binder->bindCompList.push_back(nullptr);
    // Destroying after the push leaves the list holding a dead reference, which must count as a
    // type failure, not an index failure.
    Engine::Object::DestroyImmediate(destroyed);
    struct Case {
        int index;
        const char* message;
    } cases[] = {{5, "索引无效"}, {-1, "索引无效"}, {100, "索引无效"}, {3, "类型无效"}, {4, "类型无效"}, {0, "类型无效"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        // A fresh capture per case keeps the line count of one free of earlier failures.
        UiTest::LogCapture log;
        // Entry 0 is an image, asked for as a text label.
        EXPECT_FALSE(binder->GetBindComponent<Engine::Text>(c.index));
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].type, Engine::LogType::Error);
        EXPECT_NE(log.lines[0].text.find(c.message), std::string::npos);
    }
    UiTest::LogCapture log;
    // Entry 3 was a GameObject while alive, so this failure comes from the destruction and not
    // from a wrong type.
    EXPECT_FALSE(binder->GetBindComponent<GameObject>(3));
    EXPECT_EQ(log.Count(Engine::LogType::Error, "类型无效"), 1);
}

TEST_F(RefBinderTest, AClonePointsAtItsOwnCopies) {
    auto view = binder->gameObject();
    // The label must sit below the view before the copy, so that the clone gets a label and image
    // of its own to point at.
    label->transform()->SetParent(view->transform(), false);
    auto clone = Engine::Object::Instantiate(view);
    auto cloned = clone->GetComponent<RefBinder>();
    auto clonedImage = cloned->GetBindComponent<Engine::Image>(0);
    ASSERT_TRUE(clonedImage);
    EXPECT_FALSE(clonedImage == image);
    EXPECT_TRUE(clonedImage->gameObject()->transform()->IsChildOf(clone->transform()));
}

} // namespace
