// Selectable states and transitions, the button, the scrollbar, the input field and the
// editor-bindable event lists, driven through the event system where a pointer is involved.

#include <limits>

#include "EngineEventSystemTestSupport.h"
#include "engine/CanvasGroup.h"
#include "engine/UIControls.h"

using namespace Engine;
using namespace Engine::UI;
using namespace EngineTests;

namespace {

// There is no default label, so compiler warnings can point out a state missing here. The "?" is
// reached only by a value outside the five.
const char* Name(SelectionState s) {
    switch (s) {
    case SelectionState::Normal: return "Normal";
    case SelectionState::Highlighted: return "Highlighted";
    case SelectionState::Pressed: return "Pressed";
    case SelectionState::Selected: return "Selected";
    case SelectionState::Disabled: return "Disabled";
    }
    return "?";
}

// A button that shows its states its own way, as the UI kit's buttons do.
class StateButton : public Button {
public:
    // The transitions in the order they came; a trailing "!" marks one that was asked for as
    // instant.
    std::vector<std::string> shown;

protected:
    // Replaces the button's own display and only records, so the tests see each transition,
    // including those that are over before the next check.
    void DoStateTransition(SelectionState state, bool instant) override {
        shown.push_back(std::string(Name(state)) + (instant ? "!" : ""));
    }
};

// Adds nothing to the scene fixture; the class name gives these tests a suite of their own.
class WidgetTest : public UiSceneTest {};

TEST_F(WidgetTest, TheFiveStatesFollowPointerSelectionAndInteractable) {
    auto go = MakeImage("Button", canvasGo, {300, 300});
    auto button = go->AddComponent<StateButton>();
    // Adding the component already shows the first state, at once and without a fade. The list is
    // cleared afterwards so that it holds only what the pointer causes.
    EXPECT_EQ(button->shown, (std::vector<std::string>{"Normal!"}));
    button->shown.clear();
    int clicks = 0;
    button->onClick().AddListener([&] { ++clicks; });

    Mouse({300, 300});
    EXPECT_EQ(button->currentSelectionState(), SelectionState::Highlighted);
    // The second argument of Mouse presses, the third releases and the fourth picks the button.
    // This call presses without releasing, which holds the button down.
    Mouse({300, 300}, true);
    EXPECT_EQ(button->currentSelectionState(), SelectionState::Pressed);
    Mouse({300, 300}, false, true);
    // The click is raised on the release, not on the press.
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(button->currentSelectionState(), SelectionState::Selected);
    Mouse({900, 1500}, true, true);  // a press elsewhere takes the selection away
    EXPECT_EQ(button->currentSelectionState(), SelectionState::Normal);
    // The deselection comes with the press, the exit with the move after it.
    EXPECT_EQ(button->shown, (std::vector<std::string>{"Highlighted", "Selected", "Pressed", "Selected",
                                                       "Highlighted", "Normal"}));

    button->shown.clear();
    button->SetInteractable(false);
    EXPECT_EQ(button->shown, (std::vector<std::string>{"Disabled"}));
    // A full press and release on a button that is not interactable neither clicks nor selects it.
    Mouse({300, 300}, true, true);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(button->currentSelectionState(), SelectionState::Disabled);
    EXPECT_EQ(events->currentSelectedGameObject(), nullptr);
}

TEST_F(WidgetTest, DisablingWhileHeldClearsTheStateAtOnce) {
    auto go = MakeImage("Button", canvasGo, {300, 300});
    auto button = go->AddComponent<StateButton>();
    Mouse({300, 300}, true);
    ASSERT_TRUE(button->IsPressed());
    button->shown.clear();
    button->SetEnabled(false);
    // Turning the component off while it is held ends in an instant "Normal", not in "Disabled".
    // That state belongs to an enabled button that is not interactable.
    EXPECT_EQ(button->shown, (std::vector<std::string>{"Normal!"}));
    EXPECT_FALSE(button->IsPressed());
}

TEST_F(WidgetTest, OnlyALeftClickOfAnActiveInteractableButtonRaisesOnClick) {
    auto go = MakeImage("Button", canvasGo, {300, 300});
    auto button = go->AddComponent<Button>();
    int clicks = 0;
    button->onClick().AddListener([&] { ++clicks; });
    Mouse({300, 300}, true, true, 1);  // right
    Mouse({300, 300}, true, true, 2);  // middle
    EXPECT_EQ(clicks, 0);
    Mouse({300, 300}, true, true);
    EXPECT_EQ(clicks, 1);
    PointerEventData left;
    button->SetEnabled(false);
    // Calls the handler directly, past the event system, so the refusal has to come from the
    // button's own check that it is enabled.
    button->OnPointerClick(left);
    EXPECT_EQ(clicks, 1);
}

// Groups between the canvas and a button: what the click and the button's state see.
TEST_F(WidgetTest, CanvasGroupsBlockRaycastsAndInteractionUpToOneThatIgnoresItsParents) {
    struct Case {
        const char* name;
        bool outerBlocks, outerInteractable, innerIgnoresParents, innerInteractable;
        bool clicked, interactable;
    };
    // Blocking and interactable act apart. With blocking off in the outer group the ray misses the
    // button, yet the button still counts as interactable. With interactable off there is no click
    // either. In the fourth case both outer settings are off, but the inner group ignores its
    // parents, so neither reaches the button.
    const Case cases[] = {
        {"no restriction", true, true, false, true, true, true},
        {"outer lets rays through", false, true, false, true, false, true},
        {"outer not interactable", true, false, false, true, false, false},
        {"inner ignores the outer group", false, false, true, true, true, true},
        {"inner not interactable", true, true, true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto outer = MakeImage("Outer", canvasGo, {300, 300});
        // The two parent images lie at the same place as the button. Taking them out of raycasts
        // leaves the button as the only one of the three that can be hit.
        outer->GetComponent<Graphic>()->SetRaycastTarget(false);
        auto outerGroup = outer->AddComponent<CanvasGroup>();
        outerGroup->blocksRaycasts = c.outerBlocks;
        outerGroup->interactable = c.outerInteractable;
        auto inner = MakeImage("Inner", outer, {0, 0});
        inner->GetComponent<Graphic>()->SetRaycastTarget(false);
        auto innerGroup = inner->AddComponent<CanvasGroup>();
        innerGroup->ignoreParentGroups = c.innerIgnoresParents;
        innerGroup->interactable = c.innerInteractable;
        auto go = MakeImage("Button", inner, {0, 0});
        auto button = go->AddComponent<Button>();
        int clicks = 0;
        button->onClick().AddListener([&] { ++clicks; });
        Mouse({300, 300}, true, true);
        // Moves the pointer off before the objects are destroyed, so the next case does not begin
        // with a hover left from this one.
        Mouse({900, 1500});
        EXPECT_EQ(clicks > 0, c.clicked);
        EXPECT_EQ(button->IsInteractable(), c.interactable);
        // Destroys the inner group and the button along with their parent, and at once, so the
        // next case does not stack its objects on top of these.
        Object::DestroyImmediate(outer);
    }
}

TEST_F(WidgetTest, TheColourTintIsKeptWithoutTouchingTheGraphicsOwnColour) {
    auto go = MakeImage("Button", canvasGo, {300, 300});
    auto image = go->GetComponent<Image>();
    image->SetColor(Color::red());
    auto button = go->AddComponent<Button>();
    button->colors.colorMultiplier = 0.5f;
    Mouse({300, 300}, true);
    // Nobody assigned a target graphic; the button took the image on its own object.
    EXPECT_EQ(button->targetGraphic.Get(), image.Get());
    // The multiplier scales all four channels: 0.7843137 * 0.5 is about 0.392 for red, green and
    // blue, and an alpha of 1 becomes 0.5.
    const float pressed = 0.7843137f * 0.5f;
    EXPECT_EQ(button->tintColor(), Color(pressed, pressed, pressed, 0.5f));
    EXPECT_EQ(image->color(), Color::red());
    // With this transition a state change leaves its name as the trigger, so the release below
    // gives "Selected".
    button->transition = Selectable::Transition::Animation;
    Mouse({300, 300}, false, true);
    EXPECT_EQ(button->lastTrigger(), "Selected");
}

TEST_F(WidgetTest, EventListenersAreRemovedByHandleAndEditorBindingsOutliveRemoveAll) {
    Events::UnityEvent<int> event;
    std::vector<std::string> heard;
    auto a = event.AddListener([&](int v) { heard.push_back("a" + std::to_string(v)); });
    // Declared before b's listener, which captures it by reference, and filled only when c is
    // added. By the time the event is raised it holds c's handle.
    Events::ListenerHandle c;
    auto b = event.AddListener([&](int v) {
        heard.push_back("b" + std::to_string(v));
        event.RemoveListener(c);  // removed during the call: not called after
    });
    c = event.AddListener([&](int v) { heard.push_back("c" + std::to_string(v)); });
    event.AddPersistentListener([&](int v) { heard.push_back("editor" + std::to_string(v)); });
    // An empty callback is not added, and the handle returned for it tests false.
    EXPECT_FALSE(event.AddListener({}));
    event.Invoke(1);
    // The editor binding runs first although it was added last. Then a and b run in the order they
    // were added, and b removes c before its turn.
    EXPECT_EQ(heard, (std::vector<std::string>{"editor1", "a1", "b1"}));
    EXPECT_TRUE(event.RemoveListener(a));
    // A handle works once. The second removal gives false, and so does c's, because b already
    // removed it during the call.
    EXPECT_FALSE(event.RemoveListener(a));
    EXPECT_FALSE(event.RemoveListener(c));
    heard.clear();
    event.Invoke(2);
    EXPECT_EQ(heard, (std::vector<std::string>{"editor2", "b2"}));
    event.RemoveAllListeners();
    // RemoveAllListeners took b away, so its handle no longer finds anything. The editor binding
    // is the one listener left.
    EXPECT_FALSE(event.RemoveListener(b));
    heard.clear();
    event.Invoke(3);
    EXPECT_EQ(heard, (std::vector<std::string>{"editor3"}));
    EXPECT_EQ(event.GetPersistentEventCount(), 1);
}

TEST_F(WidgetTest, AClonedButtonKeepsOnlyItsEditorBindings) {
    auto go = MakeImage("Button", canvasGo, {300, 300});
    auto button = go->AddComponent<Button>();
    int editor = 0, runtime = 0;
    button->onClick().AddPersistentListener([&] { ++editor; });
    button->onClick().AddListener([&] { ++runtime; });
    auto copy = Object::Instantiate(go)->GetComponent<Button>();
    // The copy is invoked directly. Its binding still counts into the same local, so editor
    // reaches 1, while the listener added at run time did not come along.
    copy->onClick().Invoke();
    EXPECT_EQ(editor, 1);
    EXPECT_EQ(runtime, 0);
}

TEST_F(WidgetTest, TheScrollbarClampsStepsAndNotifiesOnlyWhenAsked) {
    auto bar = GameObject::Create("Bar")->AddComponent<Scrollbar>();
    std::vector<float> heard;
    bar->onValueChanged().AddListener([&](float v) { heard.push_back(v); });
    struct Case {
        float set;
        bool notify;
        float value;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In order: 0.25 is heard, the repeat is no change, 7 is cut to 1 and heard, -3 becomes 0
    // silently, NaN leaves 0 without a notice, and 0.6 is set silently. NaN needs its own care
    // because it equals nothing, itself included, and would otherwise look like a change.
    const Case cases[] = {{0.25f, true, 0.25f}, {0.25f, true, 0.25f}, {7.0f, true, 1.0f}, {-3.0f, false, 0.0f},
                          {nan, true, 0.0f},    {0.6f, false, 0.6f}};
    for (const auto& c : cases) c.notify ? bar->SetValue(c.set) : bar->SetValueWithoutNotify(c.set);
    EXPECT_EQ(heard, (std::vector<float>{0.25f, 1.0f}));
    EXPECT_EQ(bar->value(), 0.6f);
    bar->SetNumberOfSteps(3);  // 0, 0.5, 1
    // Setting the steps moves the present value as well: 0.6 lies nearer to 0.5 than to 1. That is
    // a real change, so it is heard as the third notice.
    EXPECT_EQ(bar->value(), 0.5f);
    EXPECT_EQ(heard.back(), 0.5f);
    bar->SetValue(0.7f);  // still the 0.5 step: no notice
    EXPECT_EQ(heard.size(), 3u);
    bar->SetSize(2.0f);
    EXPECT_EQ(bar->size(), 1.0f);
}

TEST_F(WidgetTest, TheInputFieldTakesTheFocusOnClickAndEndsEditingWhenDeselected) {
    auto go = MakeImage("Field", canvasGo, {300, 300});
    auto field = go->AddComponent<InputField>();
    std::vector<std::string> changed, ended;
    field->onValueChanged().AddListener([&](const std::string& t) { changed.push_back(t); });
    field->onEndEdit().AddListener([&](const std::string& t) { ended.push_back(t); });
    Mouse({300, 300}, true, true);
    EXPECT_TRUE(field->isFocused());
    EXPECT_EQ(field->activationCount(), 1);
    field->SetText("abc");
    field->SetText("abc");
    // Changes the text without a notice, so changed still holds one entry; setting the same "abc"
    // twice was heard once too.
    field->SetTextWithoutNotify("abcd");
    EXPECT_EQ(changed, (std::vector<std::string>{"abc"}));
    Mouse({900, 1500}, true, true);
    EXPECT_FALSE(field->isFocused());
    // Ending the edit reports the text as it stands, including the part that was set without a
    // notice.
    EXPECT_EQ(ended, (std::vector<std::string>{"abcd"}));
    field->SetInteractable(false);
    // A field that is not interactable refuses the focus even when code asks for it directly.
    field->ActivateInputField();
    EXPECT_FALSE(field->isFocused());
}

} // namespace
