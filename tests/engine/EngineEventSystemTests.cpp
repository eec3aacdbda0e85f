// The event system: raycast order, the pointer event flow from Engine::Input, hover chains,
// drags, the wheel, touches, direct sends and bad input.

#include <limits>

#include "EngineEventSystemTestSupport.h"
#include "engine/Camera.h"
#include "tests/support/LogCapture.h"

using namespace Engine;
using namespace EngineTests;

namespace {

// Adds a raycast query to the UI scene. The tests place images by screen point, feed input one
// frame at a time and compare the journalled events with the exact order expected.
class EventSystemTest : public UiSceneTest {
protected:
    // Names the frontmost hit, or gives "-" when nothing is hit. It asks the event system
    // directly, so no frame has to run between a change to the scene and the query.
    std::string TopAt(Vector2 at) {
        PointerEventData data;
        data.position = at;
        std::vector<RaycastResult> hits;
        events->RaycastAll(data, hits);
        return hits.empty() ? std::string("-") : hits.front().gameObject->name();
    }
};

TEST_F(EventSystemTest, TheTopmostTargetIsFoundByCanvasOrderThenDrawingOrder) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* top;
    };
    const Vector2 at(300, 300);
    // The arrange functions capture by reference and so read canvasGo when they run, which is
    // after SetUp has replaced it for that case.
    const std::vector<Case> cases = {
        {"a later sibling draws over an earlier one", [&] {
             MakeImage("A", canvasGo, at);
             MakeImage("B", canvasGo, at);
         }, "B"},
        {"a child draws over its parent", [&] {
             auto a = MakeImage("A", canvasGo, at);
             // B sits far from the tested point, so the contest is between A and its child alone.
             MakeImage("Child", a, {0, 0});
             MakeImage("B", canvasGo, {800, 800});
         }, "Child"},
        {"a higher canvas order wins over hierarchy order", [&] {
             // OnLow is made later but its canvas has order 0, so order 5 wins.
             auto high = MakeCanvas("High", 5);
             MakeImage("OnHigh", high, at);
             MakeImage("OnLow", canvasGo, at);
         }, "OnHigh"},
        {"an overriding nested canvas sorts by its own order", [&] {
             auto nested = MakeCanvas("Nested", -3, canvasGo);
             // MakeImage converts screen points only under a root canvas. Under a nested one it
             // takes an offset from the parent's centre, here (300 - 540, 300 - 960) = (-240,
             // -660), which lands on the same screen point.
             MakeImage("InNested", nested, at - Vector2(540, 960));
             MakeImage("Plain", canvasGo, at);
         }, "Plain"},
        {"a graphic that is no raycast target is passed over", [&] {
             MakeImage("A", canvasGo, at);
             MakeImage("B", canvasGo, at)->GetComponent<Image>()->SetRaycastTarget(false);
         }, "A"},
        {"a disabled raycaster hides its canvas", [&] {
             MakeImage("A", canvasGo, at);
             canvasGo->GetComponent<GraphicRaycaster>()->SetEnabled(false);
         }, "-"},
        {"a disabled canvas hides its graphics", [&] {
             MakeImage("A", canvasGo, at);
             canvasGo->GetComponent<Canvas>()->SetEnabled(false);
         }, "-"},
        {"a nested canvas without a raycaster is not hit through its parent's", [&] {
             auto nested = MakeCanvas("Nested", 9, canvasGo);
             // Destroyed at once, because the raycast follows in the same frame. With its
             // raycaster, order 9 would have put InNested on top.
             Object::DestroyImmediate(nested->GetComponent<GraphicRaycaster>());
             MakeImage("InNested", nested, at - Vector2(540, 960));
             MakeImage("Under", canvasGo, at);
         }, "Under"},
        {"an inactive graphic is not hit", [&] {
             MakeImage("A", canvasGo, at);
             MakeImage("B", canvasGo, at)->SetActive(false);
         }, "A"},
        {"a reparented graphic is hit on its new canvas", [&] {
             auto other = MakeCanvas("Other", 2);
             auto moved = MakeImage("Moved", canvasGo, at);
             MakeImage("Stays", canvasGo, at);
             // Passing false keeps the local placement, so the image has the same offset from the
             // new canvas's centre and still covers the point. Order 2 then lifts it over Stays.
             moved->transform()->SetParent(other->transform(), false);
         }, "Moved"},
        {"a point outside every rectangle hits nothing", [&] {
             // The image is centred at x = 500 and spans 450 to 550, so x = 300 misses it.
             MakeImage("A", canvasGo, at + Vector2(200, 0));
         }, "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The framework has already built a scene, so it is torn down before the first case too.
        // The framework's own TearDown then clears the last one.
        TearDown();
        SetUp();
        c.arrange();
        EXPECT_EQ(TopAt(at), c.top);
    }
}

TEST_F(EventSystemTest, AnOrderChangeOrSiblingMoveIsSeenTheNextRaycast) {
    MakeImage("A", canvasGo, {300, 300});
    auto b = MakeImage("B", canvasGo, {300, 300});
    EXPECT_EQ(TopAt({300, 300}), "B");
    // As first sibling B is drawn before A, which now covers it. No frame runs in between, so the
    // raycast must use the current sibling order.
    b->transform()->SetAsFirstSibling();
    EXPECT_EQ(TopAt({300, 300}), "A");
}

TEST_F(EventSystemTest, AClickRunsEnterDownUpClickAndHandlersAreFoundUpTheHierarchy) {
    auto button = MakeImage("Button", canvasGo, {300, 300});
    button->AddComponent<PointerJournal>();
    MakeImage("Label", button, {0, 0});  // no handler: its events go to the button
    // Discards whatever was journalled during setup, so the next check sees the hover alone.
    Take();
    Mouse({300, 300});
    EXPECT_EQ(Take(), (Lines{"Button:Enter"}));
    Mouse({300, 300}, true, false);
    // The release is about 2.2 pixels from the press but over the same button, so it still counts
    // as a click.
    Mouse({302, 301}, false, true);
    EXPECT_EQ(Take(), (Lines{"Button:Down", "Button:Up", "Button:Click"}));
    Mouse({900, 1500});
    EXPECT_EQ(Take(), (Lines{"Button:Exit"}));
}

TEST_F(EventSystemTest, AReleaseOverAnotherObjectSendsUpToThePressedOneAndNoClick) {
    MakeImage("A", canvasGo, {300, 300})->AddComponent<PointerJournal>();
    MakeImage("B", canvasGo, {600, 300})->AddComponent<PointerJournal>();
    Mouse({300, 300}, true);
    Take();
    Mouse({600, 300}, false, true);
    // The release is handled before the hover moves, so A gets its Up ahead of its Exit. B was
    // never pressed and gets no Click.
    EXPECT_EQ(Take(), (Lines{"A:Up", "A:Exit", "B:Enter"}));
}

TEST_F(EventSystemTest, PressAndReleaseInOneFrameStillClickAndClicksCountUp) {
    auto a = MakeImage("A", canvasGo, {300, 300});
    std::vector<int> counts;
    a->AddComponent<PointerJournal>()->hook = [&](const std::string& what, const PointerEventData& e) {
        if (what == "Click") counts.push_back(e.clickCount);
    };
    // The button goes down and up before the single Step, so by the time the frame runs it is
    // already up; the press must be remembered apart from the held state.
    Mouse({300, 300}, true, true);
    Mouse({300, 300}, true, true);
    Player::RunFrames(30);  // 0.5 s at the test's 60 frames a second
    Mouse({300, 300}, true, true);
    // The first two clicks are one frame apart and count 1, 2. The third comes 31 frames after the
    // second, just over half a second, and starts again at 1.
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 1}));
}

TEST_F(EventSystemTest, EnterAndExitRunAlongTheHoverChainBelowTheCommonParent) {
    auto panel = MakeImage("Panel", canvasGo, {500, 500}, 400);
    panel->AddComponent<PointerJournal>();
    // The panel spans 300 to 700 both ways. Left covers x from 350 to 450 and Right from 550 to
    // 650, with a gap between them where the panel alone is hit.
    MakeImage("Left", panel, {-100, 0})->AddComponent<PointerJournal>();
    MakeImage("Right", panel, {100, 0})->AddComponent<PointerJournal>();
    Take();
    Mouse({400, 500});
    EXPECT_EQ(Take(), (Lines{"Left:Enter", "Panel:Enter"}));
    EXPECT_EQ(events->GetPointerEventData(EventSystem::kMouseLeftId)->hovered.size(), 3u);  // and the canvas
    Mouse({600, 500});
    // The panel is a parent of both images, so it stays hovered and hears nothing when the pointer
    // crosses from one to the other.
    EXPECT_EQ(Take(), (Lines{"Left:Exit", "Right:Enter"}));
    // y = 650 is inside the panel but above both images, which end at 550.
    Mouse({500, 650});  // the panel alone
    EXPECT_EQ(Take(), (Lines{"Right:Exit"}));
    Mouse({50, 50});
    EXPECT_EQ(Take(), (Lines{"Panel:Exit"}));
}

TEST_F(EventSystemTest, MovesReachTheHoverChainOnlyWhileThePointerMoves) {
    auto a = MakeImage("A", canvasGo, {300, 300});
    a->AddComponent<PointerJournal>()->journalMoves = true;
    Mouse({290, 300});
    // The frame that enters the object also moves the pointer, so it sends both events, Enter
    // first.
    EXPECT_EQ(Take(), (Lines{"A:Enter", "A:Move"}));
    Mouse({295, 300});
    Mouse({295, 300});
    // Two frames give one Move, because the second repeats the position.
    EXPECT_EQ(Take(), (Lines{"A:Move"}));
}

TEST_F(EventSystemTest, ADragBeginsAtTenPixelsAndTakesTheReleaseFromAClickHandler) {
    auto list = MakeImage("List", canvasGo, {500, 500}, 400);
    list->AddComponent<DragJournal>();
    auto item = MakeImage("Item", list, {0, 0});
    item->AddComponent<PointerJournal>();
    Mouse({500, 500});
    Take();
    Mouse({500, 500}, true);
    // The two events look for their handlers separately up from Item: the press stops at Item
    // itself, while the potential drag goes on to List.
    EXPECT_EQ(Take(), (Lines{"Item:Down", "List:PotentialDrag"}));
    // 9.9 pixels from the press is still below the threshold; exactly 10 on the next move starts
    // the drag.
    Mouse({509.9f, 500});
    EXPECT_EQ(Take(), Lines{});
    Mouse({510, 500});
    // List takes the gesture over from Item, so Item gets its Up now, while the button is still
    // held.
    EXPECT_EQ(Take(), (Lines{"List:BeginDrag", "Item:Up", "List:Drag"}));
    Mouse({530, 500});
    EXPECT_EQ(Take(), (Lines{"List:Drag"}));
    Mouse({530, 500}, false, true);
    // Item was already let go and gets neither a second Up nor a Click. List is both the dragged
    // object and the drop target under the pointer, and Drop comes before EndDrag.
    EXPECT_EQ(Take(), (Lines{"List:Drop", "List:EndDrag"}));
}

TEST_F(EventSystemTest, TheWheelScrollsTheNearestHandlerAndHugeOrBrokenDeltasStayFinite) {
    auto list = MakeImage("List", canvasGo, {500, 500}, 400);
    std::vector<Vector2> deltas;
    list->AddComponent<PointerJournal>()->hook = [&](const std::string& what, const PointerEventData& e) {
        if (what == "Scroll") deltas.push_back(e.scrollDelta);
    };
    MakeImage("Item", list, {0, 0});
    const float huge = std::numeric_limits<float>::max();
    Input::AddMouseScrollDelta({0, 1});
    Mouse({500, 500});
    // The two turns fall in one frame and are added. The sum of two largest floats would overflow
    // to infinity and the NaN would spoil y, yet the handler must see the largest finite value on
    // both axes.
    Input::AddMouseScrollDelta({huge, huge});
    Input::AddMouseScrollDelta({huge, std::numeric_limits<float>::quiet_NaN()});
    Mouse({500, 500});
    Mouse({500, 500});  // the wheel's turn lasts one frame
    ASSERT_EQ(deltas.size(), 2u);
    EXPECT_EQ(deltas[0], Vector2(0, 1));
    EXPECT_EQ(deltas[1], Vector2(huge, huge));
    EXPECT_EQ(Input::mouseScrollDelta(), Vector2());
}

TEST_F(EventSystemTest, BadPointersNeverCrashOrCarryNaN) {
    auto a = MakeImage("A", canvasGo, {300, 300});
    a->AddComponent<DragJournal>();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Without an earlier press the release sends neither Up nor Click; the pointer simply enters.
    Mouse({300, 300}, false, true);  // a release without a press
    EXPECT_EQ(Take(), (Lines{"A:Enter"}));
    Mouse({300, 300}, true);
    Mouse({nan, 300});  // treated as off the screen
    Mouse({inf, -inf});
    Mouse({-50, 300});
    Mouse({5000, 300}, false, true);
    Mouse({300, 300});
    // A handles both the press and the drag, so its Up waits for the real release, unlike Item in
    // the list test. The release is off the screen, with nothing underneath, so there is no Drop
    // and no Click.
    EXPECT_EQ(Take(), (Lines{"A:Down", "A:PotentialDrag", "A:Exit", "A:BeginDrag", "A:Drag", "A:Up", "A:EndDrag",
                             "A:Enter"}));
    // Bad positions leave no trace in the pointer's stored data once a good one arrives.
    EXPECT_EQ(events->GetPointerEventData(EventSystem::kMouseLeftId)->position, Vector2(300, 300));
}

TEST_F(EventSystemTest, TouchesEnterAtPressAndLeaveAtReleaseAndADroppedFingerIsReleased) {
    MakeImage("A", canvasGo, {300, 300})->AddComponent<PointerJournal>();
    Input::SetMousePosition({300, 300, 0});  // not read while a finger is down
    Touch t;
    t.fingerId = 3;
    t.position = {300, 300};
    t.phase = TouchPhase::Ended;  // a release without a press
    Input::SetTouches({t});
    Player::Step();
    // The empty journal also shows that the mouse is ignored here, since its position is over A
    // and would have sent an Enter.
    EXPECT_EQ(Take(), Lines{});
    t.phase = TouchPhase::Began;
    Input::SetTouches({t});
    Player::Step();
    // A finger has no hover before it lands, so it enters and presses in one frame, Enter first.
    // The mouse does the reverse when it presses on an object it has not yet entered.
    EXPECT_EQ(Take(), (Lines{"A:Enter", "A:Down"}));
    t.phase = TouchPhase::Ended;
    Input::SetTouches({t});
    Player::Step();
    // A lifted finger points at nothing, so an Exit follows the click although the position has
    // not changed.
    EXPECT_EQ(Take(), (Lines{"A:Up", "A:Click", "A:Exit"}));

    t.phase = TouchPhase::Began;
    Input::SetTouches({t});
    Player::Step();
    Input::SetTouches({});  // the host lost the finger
    // With no finger down the mouse is read again, and left at (300, 300) it would enter A and add
    // events to the journal.
    Input::SetMousePosition({900, 1800, 0});
    Player::Step();
    // A finger that vanishes still gives its press an Up and its hover an Exit, but no Click.
    EXPECT_EQ(Take(), (Lines{"A:Enter", "A:Down", "A:Up", "A:Exit"}));
    EXPECT_FALSE(events->IsPointerOverGameObject(3));
}

TEST_F(EventSystemTest, AnObjectDestroyedByItsOwnHandlerEndsTheFlowQuietly) {
    auto a = MakeImage("A", canvasGo, {300, 300});
    auto journal = a->AddComponent<PointerJournal>();
    journal->hook = [go = a](const std::string& what, const PointerEventData&) {
        // Destroy is deferred, so A still gets its Enter in this frame. From the next one on it is
        // gone, and no Up, Click or Exit may reach it.
        if (what == "Down") Object::Destroy(go);
    };
    TestSupport::LogCapture log;
    Mouse({300, 300}, true);  // a press comes before the hover it moves into
    Mouse({300, 300}, false, true);
    Mouse({300, 300});
    EXPECT_EQ(Take(), (Lines{"A:Down", "A:Enter"}));
    EXPECT_FALSE(events->IsPointerOverGameObject());
    EXPECT_TRUE(log.Lines().empty()) << log.All();
}

TEST_F(EventSystemTest, AHandlerExceptionIsLoggedAndTheOthersStillRun) {
    auto a = MakeImage("A", canvasGo, {300, 300});
    a->AddComponent<PointerJournal>()->hook = [](const std::string& what, const PointerEventData&) {
        // The journal line is written before the hook throws, so the failing component still shows
        // its own Down.
        if (what == "Down") throw System::InvalidOperationException("boom");
    };
    a->AddComponent<PointerJournal>();
    TestSupport::LogCapture log;
    Mouse({300, 300}, true);
    // Both components hear both events: the exception stops neither the second one's Down nor the
    // Enter that follows.
    EXPECT_EQ(Take(), (Lines{"A:Down", "A:Down", "A:Enter", "A:Enter"}));
    EXPECT_NE(log.All().find("boom"), std::string::npos);
}

TEST_F(EventSystemTest, ADirectSendReachesOnlyTheEnabledHandlersOfThatObject) {
    auto parent = MakeImage("Parent", canvasGo, {300, 300});
    parent->AddComponent<PointerJournal>();
    auto child = MakeImage("Child", parent, {0, 0});
    child->AddComponent<PointerJournal>();
    // Of the three journals in the hierarchy, one is on the parent and this one is disabled, which
    // leaves a single Click. A direct send does not climb to the parent.
    child->AddComponent<PointerJournal>()->SetEnabled(false);
    Take();
    PointerEventData data;
    EXPECT_TRUE(ExecuteEvents::Execute<IPointerClickHandler>(child.Get(), data, &IPointerClickHandler::OnPointerClick));
    EXPECT_EQ(Take(), (Lines{"Child:Click"}));
    auto bare = GameObject::Create("Bare");
    EXPECT_FALSE(ExecuteEvents::Execute<IPointerClickHandler>(bare.Get(), data, &IPointerClickHandler::OnPointerClick));
    // The handler search starts at the object itself, so the child is found before its parent,
    // which also handles scrolling.
    EXPECT_EQ(ExecuteEvents::GetEventHandler<IScrollHandler>(child.Get()), child.Get());
    EXPECT_FALSE(ExecuteEvents::Execute<IPointerClickHandler>(nullptr, data, &IPointerClickHandler::OnPointerClick));
}

TEST_F(EventSystemTest, ARootCanvasCoversTheScreenOverItsScaleFactor) {
    auto canvas = canvasGo->GetComponent<Canvas>();
    canvas->SetScaleFactor(2.0f);
    Canvas::ForceUpdateCanvases();
    Rect r = canvas->rectTransform()->rect();
    // The canvas is measured in its own units: 1080 / 2 = 540 wide and 1920 / 2 = 960 high. After
    // the resize, 800 x 600 gives 400 x 300.
    EXPECT_EQ(r.width, 540.0f);
    EXPECT_EQ(r.height, 960.0f);
    Screen::SetSize(800, 600);
    Player::Step();
    r = canvas->rectTransform()->rect();
    EXPECT_EQ(r.width, 400.0f);
    EXPECT_EQ(r.height, 300.0f);
    // A child 50 units across at the centre covers 100 pixels.
    auto a = MakeImage("A", canvasGo, {0, 0}, 50);
    // MakeImage places images for the default screen size, so the position is set again to put the
    // image at the centre of the smaller screen.
    a->GetComponent<RectTransform>()->SetAnchoredPosition({0, 0});
    // The centre is at x = 400 and 50 units at scale 2 cover 100 pixels, so the image runs from
    // 350 to 450: 449 hits and 451 misses.
    EXPECT_EQ(TopAt({449, 300}), "A");
    EXPECT_EQ(TopAt({451, 300}), "-");
}

TEST_F(EventSystemTest, ACameraCanvasIsHitThroughItsCameraWhereverTheCameraStands) {
    auto camGo = GameObject::Create("UICamera");
    auto cam = camGo->AddComponent<Camera>();
    // Moved and turned well away from the origin, so the hits below hold only if screen points are
    // taken through this camera.
    camGo->transform()->SetPosition({1000, -40, 7});
    camGo->transform()->SetRotation(Quaternion::Euler(0, 30, 0));
    auto canvas = canvasGo->GetComponent<Canvas>();
    canvas->renderMode = Canvas::RenderMode::ScreenSpaceCamera;
    canvas->worldCamera = cam;
    auto a = MakeImage("A", canvasGo, {300, 300});
    Player::Step();
    EXPECT_EQ(TopAt({300, 300}), "A");
    // The image ends at x = 350, so a point 5 pixels further misses; the size on screen is kept as
    // well as the place.
    EXPECT_EQ(TopAt({355, 300}), "-");
    // Overlay canvases draw over camera ones.
    auto overlay = MakeCanvas("Overlay", -100);
    MakeImage("Over", overlay, {300, 300});
    EXPECT_EQ(TopAt({300, 300}), "Over");
}

TEST_F(EventSystemTest, APressSelectsItsSelectHandlerAndAPressElsewhereDeselects) {
    struct Selectee : MonoBehaviour, ISelectHandler, IDeselectHandler, IPointerDownHandler {
        void OnSelect() override { Journal().push_back(name() + ":Select"); }
        void OnDeselect() override { Journal().push_back(name() + ":Deselect"); }
        void OnPointerDown(const PointerEventData&) override {
            // The handler selects its own object during the press, and the selection has to
            // outlast the rest of that press.
            EventSystem::current()->SetSelectedGameObject(gameObjectPtr());
        }
    };
    auto a = MakeImage("A", canvasGo, {300, 300});
    a->AddComponent<Selectee>();
    Mouse({300, 300}, true, true);
    EXPECT_EQ(events->currentSelectedGameObject(), a.Get());
    // This press lands on empty screen, where no handler changes the selection, so the event
    // system has to clear it.
    Mouse({900, 1500}, true, true);
    EXPECT_EQ(events->currentSelectedGameObject(), nullptr);
    EXPECT_EQ(Take(), (Lines{"A:Select", "A:Deselect"}));
}

} // namespace
