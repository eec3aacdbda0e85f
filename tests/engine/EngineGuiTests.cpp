/*
 * Checks the immediate-mode GUI by running whole engine frames and reading back what they
 * recorded. A Painter passes its OnGUI call on to a lambda supplied by the test, Player::Step
 * drives the frame, and the draw commands come back through Drawn(), while component calls land in
 * the journal read with Take(). Pointer input arrives either as simulated mouse state in Input or
 * as clicks and events queued on GuiHost. Screen, Input and GuiHost are used through static calls,
 * so the fixture resets them around a test to keep state from leaking into the next.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "engine/Gui/GUI.h"
#include "engine/Input.h"
#include "engine/Screen.h"
#include "tests/engine/EngineTestSupport.h"

namespace EngineTests {
namespace {

using namespace Engine;

// Draws whatever its test hands it, and journals its passes.
class Painter : public MonoBehaviour, public GuiCallback {
public:
    // May be empty, in which case the component just journals. The lambdas capture test locals by
    // reference, so frames must run while those locals are alive.
    std::function<void()> draw;
    void OnGUI() override {
        // Journalled before drawing, so a draw that throws still leaves its entry.
        Journal().push_back(name() + ":OnGUI");
        if (draw) draw();
    }

protected:
    void LateUpdate() override { Journal().push_back(name() + ":LateUpdate"); }
};

class EngineGuiTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Expected numbers below depend on this size: the 800 wide label, the 590 high scroll view
        // and the flipped mouse y.
        Screen::SetSize(800, 600);
        Input::Reset();
        GuiHost::ResetForTests();
    }
    void TearDown() override {
        EngineTest::TearDown();
        GuiHost::ResetForTests();
        Input::Reset();
        Screen::Reset();
    }
    static Ref<Painter> MakePainter(const std::string& name, std::function<void()> draw = {}) {
        auto p = GameObject::Create(name)->AddComponent<Painter>();
        p->draw = std::move(draw);
        return p;
    }
    static const std::vector<GuiDrawCommand>& Drawn() { return GuiHost::LastPass(); }
};

TEST_F(EngineGuiTest, PassRunsAfterLateUpdateForEnabledComponentsInCreationOrder) {
    auto a = MakePainter("a");
    auto b = MakePainter("b");
    auto c = MakePainter("c");
    b->SetEnabled(false);
    Player::Step();
    // Both LateUpdate calls come before the first OnGUI, so the GUI pass is a separate sweep over
    // the components. The disabled b appears in neither.
    EXPECT_EQ(Take(), (std::vector<std::string>{"a:LateUpdate", "c:LateUpdate", "a:OnGUI", "c:OnGUI"}));
    // Deactivating the object silences its component just as disabling the component did for b.
    c->gameObject()->SetActive(false);
    b->SetEnabled(true);
    Player::Step();
    EXPECT_EQ(Take(), (std::vector<std::string>{"a:LateUpdate", "b:LateUpdate", "a:OnGUI", "b:OnGUI"}));
    Object::Destroy(Ref<Object>(a->gameObject().Get()));
    Player::Step();  // destroyed at the end of this frame
    Player::Step();
    EXPECT_EQ(Take().back(), "b:OnGUI");
}

TEST_F(EngineGuiTest, AFailingComponentIsLoggedAndTheOthersStillDraw) {
    MakePainter("bad", [] {
        GUILayout::BeginVertical();
        throw std::runtime_error("draw failed");
    });
    MakePainter("good", [] { GUILayout::Label("after"); });
    Player::Step();
    ASSERT_FALSE(Drawn().empty());
    // The last command belongs to the second painter, so the exception ended neither the pass nor
    // the frame.
    EXPECT_EQ(Drawn().back().text, "after");
    // The failed component's open group does not shift the next one.
    EXPECT_FLOAT_EQ(Drawn().back().rect.y, static_cast<float>(GUI::skin().label.margin.top));
}

TEST_F(EngineGuiTest, ButtonsArePressedByLabelPositionOrAReleaseOverThem) {
    std::vector<std::string> pressed;
    MakePainter("p", [&] {
        if (GUI::Button(Rect(0, 0, 100, 20), "one")) pressed.push_back("one");
        if (GUI::Button(Rect(0, 30, 100, 20), "two")) pressed.push_back("two");
        if (GUI::Button(Rect(0, 60, 100, 20), "two")) pressed.push_back("two#2");
    });
    // The index counts from zero among buttons with the same label, so 1 picks the one at y 60,
    // not the one at y 30.
    GuiHost::ClickLabel("two", 1);
    Player::Step();
    GuiHost::ClickAt({50, 5});
    Player::Step();
    Player::Step();  // a click lasts one pass
    // A release counts only over the control the press was over.
    GuiHost::QueueEvent(EventType::MouseDown, {50, 35});
    // Press at y 35 and release at y 36 both lie in the second button (30 to 50), which gives the
    // final "two".
    GuiHost::QueueEvent(EventType::MouseUp, {50, 36});
    GuiHost::QueueEvent(EventType::MouseDown, {50, 35});
    // Released at y 65, over the third button (60 to 80), after a press over the second: neither
    // of them reports a press.
    GuiHost::QueueEvent(EventType::MouseUp, {50, 65});
    Player::RunFrames(4);
    EXPECT_EQ(pressed, (std::vector<std::string>{"two#2", "one", "two"}));
}

TEST_F(EngineGuiTest, PointerEventsComeFromTheMouseWithDeltas) {
    std::vector<Event> seen;
    MakePainter("p", [&] { seen.push_back(Event::current()); });
    Input::SetMousePosition({100, 500, 0});  // 100 up from the bottom of 600
    Player::Step();
    Input::SetMouseButton(0, true);
    Player::Step();
    // Input measures y upwards and the GUI downwards: 600 - 450 = 150, against 100 before, hence
    // the drag delta of +50.
    Input::SetMousePosition({100, 450, 0});
    Player::Step();
    Input::SetMouseButton(0, false);
    Player::Step();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].mousePosition, Vector2(100, 100));
    EXPECT_EQ(seen[1].type, EventType::MouseDown);
    EXPECT_EQ(seen[2].type, EventType::MouseDrag);
    EXPECT_EQ(seen[2].delta, Vector2(0, 50));
    EXPECT_EQ(seen[3].type, EventType::MouseUp);
}

TEST_F(EngineGuiTest, LayoutStacksVerticallyAndSideBySideInGroups) {
    GUIStyle plain;  // no padding, no margin
    plain.fontSize = 10;
    MakePainter("p", [&] {
        GUILayout::Label("ab", plain);                      // 2 x 5 wide, 12.5 high
        GUILayout::BeginHorizontal();
        GUILayout::Button("abcd", plain);                   // 20 wide
        // The explicit width replaces the measured 5, and the button starts at x 20, where "abcd"
        // ends.
        GUILayout::Button("大", plain, {GUILayout::Width(70)});
        GUILayout::EndHorizontal();
        GUILayout::Label("x", plain, {GUILayout::ExpandWidth(true)});
    });
    Player::Step();
    std::vector<Rect> rects;
    // Layout groups are recorded as commands too, so they are filtered out to leave the four
    // controls.
    for (const auto& c : Drawn())
        if (c.kind != GuiDrawKind::Group) rects.push_back(c.rect);
    ASSERT_EQ(rects.size(), 4u);
    EXPECT_EQ(rects[0], Rect(0, 0, 10, 12.5f));
    EXPECT_EQ(rects[1], Rect(0, 12.5f, 20, 12.5f));
    EXPECT_EQ(rects[2], Rect(20, 12.5f, 70, 12.5f));
    // Second row starts at 12.5 and is 12.5 high, so this one lands at 25; ExpandWidth stretches
    // it over the whole screen width.
    EXPECT_EQ(rects[3], Rect(0, 25, 800, 12.5f));
}

TEST_F(EngineGuiTest, TextSizeCountsUtf16UnitsAndLines) {
    GUIStyle s;
    s.fontSize = 20;
    s.padding = RectOffset(1, 2, 3, 4);
    EXPECT_EQ(s.CalcSize("abc"), Vector2(3 * 10 + 3, 25 + 7));
    // Width comes from the longest line, "abcd" with 4 units; the height counts both lines.
    EXPECT_EQ(s.CalcSize("大小\nabcd"), Vector2(4 * 10 + 3, 2 * 25 + 7));
    // One visible character, but a surrogate pair in UTF-16, so it is measured as two units.
    EXPECT_EQ(s.CalcSize("😀"), Vector2(2 * 10 + 3, 25 + 7));
    GUIStyle unsized;
    // With no font size set, 13 is used: two units of 6.5 and a line of 16.25.
    EXPECT_EQ(unsized.CalcSize("ab"), Vector2(13, 13 * 1.25f));
}

TEST_F(EngineGuiTest, WindowsPlaceTheirContentAndMoveByDragging) {
    Rect where(100, 50, 300, 200);
    GUIStyle windowStyle = GUI::skin().window;
    // The returned rectangle has to be stored and passed in again on the next pass, otherwise a
    // drag would be lost.
    MakePainter("p", [&] {
        where = GUI::Window(
            7, where,
            [](int id) {
                EXPECT_EQ(id, 7);
                GUI::Label(Rect(5, 5, 10, 10), "inside");
                GUI::DragWindow(Rect(0, 0, 10000, 20));
            },
            "Title", windowStyle);
    });
    Player::Step();
    ASSERT_EQ(Drawn().size(), 2u);
    EXPECT_EQ(Drawn()[0].kind, GuiDrawKind::Window);
    EXPECT_EQ(Drawn()[0].text, "Title");
    // The label is placed relative to the window but recorded in screen coordinates: 100 + 5 and
    // 50 + 5.
    EXPECT_EQ(Drawn()[1].rect, Rect(105, 55, 10, 10));
    EXPECT_EQ(Drawn()[1].windowId, 7);

    // Inside the window this is (50, 10), within the 20 high drag strip. The drag to (170, 90)
    // then moves the window by (20, 30), from (100, 50) to (120, 80).
    GuiHost::QueueEvent(EventType::MouseDown, {150, 60});
    GuiHost::QueueEvent(EventType::MouseDrag, {170, 90});
    GuiHost::QueueEvent(EventType::MouseUp, {170, 90});
    // The button is already up, so this drag must not move the window.
    GuiHost::QueueEvent(EventType::MouseDrag, {500, 500});
    Player::RunFrames(4);
    EXPECT_EQ(where, Rect(120, 80, 300, 200));
}

TEST_F(EngineGuiTest, ColoursMultiplyIntoTheRecording) {
    GUIStyle s;
    s.normal.textColor = Color(1, 1, 1, 1);
    s.onNormal.textColor = Color(0, 1, 0, 1);
    MakePainter("p", [&] {
        GUI::SetContentColor(Color(1, 0, 0, 1));
        GUI::SetBackgroundColor(Color(0, 0, 1, 1));
        GUI::SetColor(Color(1, 1, 1, 0.5f));
        GUI::Label(Rect(0, 0, 1, 1), "tinted", s);
        GUI::Toggle(Rect(0, 0, 1, 1), true, "on", s);
    });
    MakePainter("q", [&] { GUI::Label(Rect(0, 0, 1, 1), "fresh", s); });
    Player::Step();
    ASSERT_EQ(Drawn().size(), 3u);
    // White text times red content colour times the half-transparent overall colour. SetColor
    // affects the background in the same way.
    EXPECT_EQ(Drawn()[0].textColor, Color(1, 0, 0, 0.5f));
    EXPECT_EQ(Drawn()[0].backgroundColor, Color(0, 0, 1, 0.5f));
    // A toggle that is on uses onNormal, here green; green times red leaves black, with alpha 0.5.
    EXPECT_EQ(Drawn()[1].textColor, Color(0, 0, 0, 0.5f));
    EXPECT_TRUE(Drawn()[1].on);
    // Each component starts white.
    EXPECT_EQ(Drawn()[2].textColor, Color(1, 1, 1, 1));
}

TEST_F(EngineGuiTest, ScrollViewsShiftTheirContent) {
    GUIStyle plain;
    plain.fontSize = 8;  // 10 high
    Vector2 scroll(0, 15);
    MakePainter("p", [&] {
        GUILayout::Label("top", plain);
        // As with windows, the caller keeps the scroll position between passes.
        scroll = GUILayout::BeginScrollView(scroll);
        GUILayout::Label("a", plain);
        GUILayout::Label("b", plain);
        GUILayout::EndScrollView();
        GUILayout::Label("below", plain);
    });
    Player::Step();
    ASSERT_EQ(Drawn().size(), 5u);
    EXPECT_EQ(Drawn()[1].kind, GuiDrawKind::ScrollView);
    // The view takes the height left under the 10 high "top" label: 600 - 10.
    EXPECT_EQ(Drawn()[1].rect, Rect(0, 10, 800, 590));
    EXPECT_EQ(Drawn()[1].scrollPosition, Vector2(0, 15));
    // View top 10 minus scroll 15. Content above the view's edge is still recorded, not dropped.
    EXPECT_FLOAT_EQ(Drawn()[2].rect.y, -5);
    EXPECT_FLOAT_EQ(Drawn()[3].rect.y, 5);
    EXPECT_FLOAT_EQ(Drawn()[4].rect.y, 600);
}

} // namespace
} // namespace EngineTests
