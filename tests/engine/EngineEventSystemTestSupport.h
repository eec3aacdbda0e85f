#pragma once
// A UI scene for the event-system and widget tests: an event system, an overlay root canvas
// with a raycaster over the default 1080 x 1920 screen, images placed by screen centre, and a
// component that journals every pointer event it gets.

#include <cmath>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/Canvas.h"
#include "engine/EventSystem.h"
#include "engine/Graphics.h"
#include "engine/Input.h"
#include "engine/RectTransform.h"
#include "engine/Screen.h"

namespace EngineTests {

// Journals "<object>:<Event>" for each pointer event, and checks that no event carries a
// number that is not finite.
class PointerJournal : public Engine::MonoBehaviour,
                       public Engine::IPointerEnterHandler,
                       public Engine::IPointerExitHandler,
                       public Engine::IPointerDownHandler,
                       public Engine::IPointerUpHandler,
                       public Engine::IPointerClickHandler,
                       public Engine::IPointerMoveHandler,
                       public Engine::IScrollHandler {
public:
    std::function<void(const std::string&, const Engine::PointerEventData&)> hook;
    bool journalMoves = false;
    static inline int nonFinite = 0;

    void OnPointerEnter(const Engine::PointerEventData& e) override { Note("Enter", e); }
    void OnPointerExit(const Engine::PointerEventData& e) override { Note("Exit", e); }
    void OnPointerDown(const Engine::PointerEventData& e) override { Note("Down", e); }
    void OnPointerUp(const Engine::PointerEventData& e) override { Note("Up", e); }
    void OnPointerClick(const Engine::PointerEventData& e) override { Note("Click", e); }
    void OnPointerMove(const Engine::PointerEventData& e) override {
        if (journalMoves) Note("Move", e);
        else Check(e);
    }
    void OnScroll(const Engine::PointerEventData& e) override { Note("Scroll", e); }

protected:
    void Note(const std::string& what, const Engine::PointerEventData& e) {
        Check(e);
        Journal().push_back(name() + ":" + what);
        if (hook) hook(what, e);
    }
    static void Check(const Engine::PointerEventData& e) {
        for (float v : {e.position.x, e.position.y, e.delta.x, e.delta.y, e.scrollDelta.x, e.scrollDelta.y,
                        e.pressPosition.x, e.pressPosition.y})
            if (!std::isfinite(v)) ++nonFinite;
    }
};

// Begin, drag and end drag, journalled the same way.
class DragJournal : public PointerJournal,
                    public Engine::IBeginDragHandler,
                    public Engine::IDragHandler,
                    public Engine::IEndDragHandler,
                    public Engine::IInitializePotentialDragHandler,
                    public Engine::IDropHandler {
public:
    void OnInitializePotentialDrag(const Engine::PointerEventData& e) override { Note("PotentialDrag", e); }
    void OnBeginDrag(const Engine::PointerEventData& e) override { Note("BeginDrag", e); }
    void OnDrag(const Engine::PointerEventData& e) override { Note("Drag", e); }
    void OnEndDrag(const Engine::PointerEventData& e) override { Note("EndDrag", e); }
    void OnDrop(const Engine::PointerEventData& e) override { Note("Drop", e); }
};

class UiSceneTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Engine::Input::Reset();
        Engine::Screen::Reset();
        PointerJournal::nonFinite = 0;
        auto es = Engine::GameObject::Create("EventSystem");
        events = es->AddComponent<Engine::EventSystem>();
        canvasGo = MakeCanvas("Canvas", 0);
        Engine::Player::Step();
    }
    void TearDown() override {
        EXPECT_EQ(PointerJournal::nonFinite, 0);
        Engine::Input::Reset();
        EngineTest::TearDown();
    }

    static Engine::Ref<Engine::GameObject> MakeCanvas(const std::string& name, int order,
                                                      const Engine::Ref<Engine::GameObject>& parent = {}) {
        auto go = Engine::GameObject::Create(name);
        go->AddComponent<Engine::RectTransform>();
        if (parent) go->transform()->SetParent(parent->transform(), false);
        auto canvas = go->AddComponent<Engine::Canvas>();
        canvas->SetSortingOrder(order);
        if (parent) canvas->SetOverrideSorting(true);
        go->AddComponent<Engine::GraphicRaycaster>();
        Engine::Canvas::ForceUpdateCanvases();
        return go;
    }

    // An image `size` wide and high whose centre is at `screen`, as a direct child of a root
    // canvas; or at an offset from its parent's centre when the parent is not a root canvas.
    static Engine::Ref<Engine::GameObject> MakeImage(const std::string& name, const Engine::Ref<Engine::GameObject>& parent,
                                                     Engine::Vector2 at, float size = 100.0f) {
        auto go = Engine::GameObject::Create(name);
        auto rt = go->AddComponent<Engine::RectTransform>();
        go->transform()->SetParent(parent->transform(), false);
        rt->SetSizeDelta({size, size});
        bool underRoot = parent->GetComponent<Engine::Canvas>() && parent->GetComponent<Engine::Canvas>()->isRootCanvas();
        rt->SetAnchoredPosition(underRoot ? at - Engine::Vector2(540, 960) : at);
        go->AddComponent<Engine::Image>();
        return go;
    }

    // One frame with the mouse at `at`, the left button going down and/or up in it.
    static void Mouse(Engine::Vector2 at, bool down = false, bool up = false, int button = 0) {
        Engine::Input::SetMousePosition({at.x, at.y, 0});
        if (down) Engine::Input::SetMouseButton(button, true);
        if (up) Engine::Input::SetMouseButton(button, false);
        Engine::Player::Step();
    }

    Engine::Ref<Engine::EventSystem> events;
    Engine::Ref<Engine::GameObject> canvasGo;
};

} // namespace EngineTests
