// Visual state control: recorders switched by one index, writing only what differs.

#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "engine/Graphics.h"
#include "ui/StateControl/StateController.h"

using namespace Lurn::StateControl;
using Engine::Color;
using Engine::GameObject;
using Engine::Ref;

namespace {

// Counts every colour write.
class SpyGraphic : public Engine::Graphic {
public:
    // Calls are counted, not changes: setting the same colour again still adds one, so an
    // unchanged count shows that the recorder held the write back.
    int writes = 0;
    void SetColor(Color value) override {
        ++writes;
        Graphic::SetColor(value);
    }
};

template <class TRecorder>
Ref<TRecorder> AddRecorder(const Ref<GameObject>& go) {
    // Inactive while nodes are set, so the wake-up initialises with them.
    const bool was = go->activeSelf();
    go->SetActive(false);
    auto recorder = go->AddComponent<TRecorder>();
    // Restores the flag found on entry rather than forcing true, so an object passed in inactive
    // stays inactive.
    go->SetActive(was);
    return recorder;
}

// The two recorders have nodes for different states: colour for 0 and 2, activity for 0 and 3.
// States 2 and 3 therefore each meet one recorder with a node and one without, while 0 moves both.
class StateControlTest : public UiTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        root = GameObject::Create("Button");
        controller = root->AddComponent<StateController>();

        colourGo = GameObject::Create("Tint");
        // Added before the recorder, which has to find a graphic on its object when it wakes;
        // otherwise it would add one of its own and the spy would see no writes.
        spy = colourGo->AddComponent<SpyGraphic>();
        colourGo->SetActive(false);
        colours = colourGo->AddComponent<StateRecorderColorImage>();
        colours->nodeList.resize(2);
        colours->nodeList[0].triggerState = 0;
        colours->nodeList[0].stateValue = Color(1, 1, 1, 1);
        // Nodes are matched by triggerState, not by position: entry 1 answers to state 2 here.
        colours->nodeList[1].triggerState = 2;
        colours->nodeList[1].stateValue = Color(0.5f, 0.5f, 0.5f, 1);
        colourGo->SetActive(true);

        badgeGo = GameObject::Create("Badge");
        badgeGo->SetActive(false);
        active = badgeGo->AddComponent<StateRecorderActive>();
        active->nodeList.resize(2);
        active->nodeList[0].triggerState = 0;
        active->nodeList[0].stateValue = true;
        active->nodeList[1].triggerState = 3;
        active->nodeList[1].stateValue = false;
        badgeGo->SetActive(true);

        controller->stateNodeRecorderList = {colours, active};
    }

    Ref<GameObject> root, colourGo, badgeGo;
    Ref<StateController> controller;
    Ref<SpyGraphic> spy;
    Ref<StateRecorderColorImage> colours;
    Ref<StateRecorderActive> active;
};

TEST_F(StateControlTest, OneIndexSwitchesEveryRecorderAndStatesWithoutANodeKeepTheLastValue) {
    controller->SetSelectedState(2);
    EXPECT_EQ(controller->currentStateIndex, 2);
    EXPECT_FLOAT_EQ(spy->color().r, 0.5f);
    EXPECT_TRUE(badgeGo->activeSelf());  // no node for 2

    controller->SetSelectedState(3);
    EXPECT_FLOAT_EQ(spy->color().r, 0.5f);  // no colour node for 3: kept
    EXPECT_FALSE(badgeGo->activeSelf());

    // The badge is inactive by now, and the controller still reaches its recorder through the
    // list, so state 0 can switch it on again.
    controller->SetSelectedState(0);
    EXPECT_FLOAT_EQ(spy->color().r, 1.0f);
    EXPECT_TRUE(badgeGo->activeSelf());
}

TEST_F(StateControlTest, MissingOrDestroyedRecordersAreSkipped) {
    auto doomed = AddRecorder<StateRecorderActive>(GameObject::Create("Doomed"));
    Engine::Object::DestroyImmediate(doomed);
    // The empty reference and the destroyed recorder stand first, so the live ones take effect
    // only if the controller goes on past both.
    controller->stateNodeRecorderList = {Ref<StateRecorder>(), doomed, colours, active};
    controller->SetSelectedState(2);
    EXPECT_FLOAT_EQ(spy->color().r, 0.5f);
    controller->SetSelectedState(3);
    EXPECT_FALSE(badgeGo->activeSelf());
}

TEST_F(StateControlTest, TheSameStateTwiceWritesNothing) {
    controller->SetSelectedState(2);
    const int afterFirst = spy->writes;
    // Counted from the fixture's setup, so 1 also shows that waking the recorder wrote no colour.
    EXPECT_EQ(afterFirst, 1);
    controller->SetSelectedState(2);
    controller->Refresh();
    EXPECT_EQ(spy->writes, afterFirst);
}

TEST_F(StateControlTest, ColoursCountAsEqualBelowTheSquaredDistanceBound) {
    struct Case {
        // The difference is in red alone, so the squared distance is its square: 5e-6 gives
        // 2.5e-11 and still counts as equal, 2e-5 gives 4e-10 and does not. Squaring drops the
        // sign, hence the same answer for 0.01 and -0.01.
        float apart;
        bool equal;
    } cases[] = {{0.0f, true}, {1e-6f, true}, {5e-6f, true}, {2e-5f, false}, {0.01f, false}, {-0.01f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.apart);
        const Color base(0.25f, 0.5f, 0.75f, 1.0f);
        const Color other(base.r + c.apart, base.g, base.b, base.a);
        EXPECT_EQ(ColorsEqual(base, other), c.equal);

        spy->SetColor(base);
        // Read after the reset to base, because that write is counted too.
        const int before = spy->writes;
        colours->nodeList[1].stateValue = other;
        // From the second case on, index 2 is already selected, and the later cases still expect a
        // write. Selecting the current index applies the nodes again; it is the colour comparison
        // that holds a write back.
        controller->SetSelectedState(2);
        EXPECT_EQ(spy->writes - before, c.equal ? 0 : 1);
    }
}

TEST_F(StateControlTest, SetStateValueShowsAtOnceAndIgnoresAStateWithoutANode) {
    controller->SetSelectedState(0);
    colours->SetStateValue(2, Color(0.1f, 0.2f, 0.3f, 1));
    EXPECT_FLOAT_EQ(spy->color().g, 0.2f);  // applied although the controller shows 0
    EXPECT_FLOAT_EQ(colours->nodeList[1].stateValue.b, 0.3f);

    const int before = spy->writes;
    colours->SetStateValue(4, Color(0, 0, 0, 0));
    EXPECT_EQ(spy->writes, before);
    // Had the call fallen back to the first node, its alpha would now be 0.
    EXPECT_FLOAT_EQ(colours->nodeList[0].stateValue.a, 1.0f);
}

TEST_F(StateControlTest, NodeKindsFindOrAddTheirTargetAndCompareTheirOwnWay) {
    auto tex = Engine::Object::Create<Engine::Texture2D>(4, 4);
    auto spriteA = Engine::Sprite::Create(tex, Engine::Rect(0, 0, 4, 4));
    // Same texture and rectangle as spriteA, so nothing but identity tells the two apart.
    auto spriteB = Engine::Sprite::Create(tex, Engine::Rect(0, 0, 4, 4));

    auto go = GameObject::Create("Icon");
    go->SetActive(false);
    auto image = go->AddComponent<StateRecorderSpriteImage>();
    image->nodeList.resize(2);
    image->nodeList[0] = {};
    image->nodeList[0].triggerState = 0;
    image->nodeList[0].stateValue = spriteA;
    image->nodeList[1].triggerState = 1;
    image->nodeList[1].stateValue = spriteB;
    auto text = go->AddComponent<StateRecorderTmpText>();
    text->nodeList.resize(2);
    text->nodeList[0].triggerState = 0;
    text->nodeList[0].stateValue = "普通";
    text->nodeList[1].triggerState = 1;
    text->nodeList[1].stateValue = "高亮";
    auto render = go->AddComponent<StateRecorderColorRender>();
    render->nodeList.resize(1);
    render->nodeList[0].triggerState = 1;
    render->nodeList[0].stateValue = Color(0, 1, 0, 1);
    // The object has no image, text or sprite renderer yet; waking the three recorders is what
    // adds them.
    go->SetActive(true);

    ASSERT_TRUE(go->GetComponent<Engine::Image>());
    ASSERT_TRUE(go->GetComponent<Engine::Text>());
    ASSERT_TRUE(go->GetComponent<Engine::SpriteRenderer>());

    controller->stateNodeRecorderList = {image, text, render};
    controller->SetSelectedState(1);
    EXPECT_TRUE(go->GetComponent<Engine::Image>()->sprite() == spriteB);
    EXPECT_EQ(go->GetComponent<Engine::Text>()->text(), "高亮");
    EXPECT_FLOAT_EQ(go->GetComponent<Engine::SpriteRenderer>()->color().g, 1.0f);
    controller->SetSelectedState(0);
    // Sprites compare by identity: a look-alike is still another sprite.
    EXPECT_TRUE(go->GetComponent<Engine::Image>()->sprite() == spriteA);
    EXPECT_EQ(go->GetComponent<Engine::Text>()->text(), "普通");
    // The render recorder has a single node, for state 1, so going back to 0 leaves the green in
    // place.
    EXPECT_FLOAT_EQ(go->GetComponent<Engine::SpriteRenderer>()->color().g, 1.0f);
}

TEST_F(StateControlTest, AColourNodeUsesTheGraphicAlreadyThere) {
    EXPECT_EQ(colourGo->GetComponents<Engine::Graphic>().size(), 1u);  // no image added beside the spy
}

} // namespace
