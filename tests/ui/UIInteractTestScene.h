#pragma once
// A pointer-driven UI scene for the widget tests: an event system, an overlay root canvas
// with a raycaster over the 800 x 600 screen, images placed by screen centre, and frames
// stepped with the mouse set through Engine::Input.

#include <cmath>
#include <string>

#include "UiTestSupport.h"
#include "engine/Canvas.h"
#include "engine/EventSystem.h"
#include "engine/Graphics.h"
#include "engine/Input.h"
#include "engine/RectTransform.h"
#include "engine/Screen.h"

namespace UiTest {

class PointerSceneFixture : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        auto es = Engine::GameObject::Create("EventSystem");
        events = es->AddComponent<Engine::EventSystem>();
        canvasGo = Engine::GameObject::Create("Canvas");
        canvasGo->AddComponent<Engine::RectTransform>();
        canvasGo->AddComponent<Engine::Canvas>();
        canvasGo->AddComponent<Engine::GraphicRaycaster>();
        Engine::Canvas::ForceUpdateCanvases();
        Engine::Player::Step();
    }

    // A new object under the canvas, `size` wide and high, centred on screen point `at`;
    // created inactive when asked, so that fields can be set before it wakes.
    Engine::Ref<Engine::GameObject> MakeWidget(const std::string& name, Engine::Vector2 at, Engine::Vector2 size = {100, 100},
                                               bool active = true) {
        auto go = Engine::GameObject::Create(name);
        if (!active) go->SetActive(false);
        auto rt = go->AddComponent<Engine::RectTransform>();
        go->transform()->SetParent(canvasGo->transform(), false);
        rt->SetSizeDelta(size);
        rt->SetAnchoredPosition(at - Engine::Vector2(Engine::Screen::width() / 2.0f, Engine::Screen::height() / 2.0f));
        go->AddComponent<Engine::Image>();
        return go;
    }

    // One frame with the mouse at `at`; `button` goes down and/or up in it.
    static void Mouse(Engine::Vector2 at, bool down = false, bool up = false, int button = 0) {
        Engine::Input::SetMousePosition({at.x, at.y, 0});
        if (down) Engine::Input::SetMouseButton(button, true);
        if (up) Engine::Input::SetMouseButton(button, false);
        Engine::Player::Step();
    }
    // Press and release at `at` in two frames.
    static void Click(Engine::Vector2 at, int button = 0) {
        Mouse(at, true, false, button);
        Mouse(at, false, true, button);
    }
    // Frames until the scaled clock reaches `seconds`.
    static void RunUntilTime(float seconds) {
        for (int guard = 0; guard < 100000 && Engine::Time::time() < seconds - 1e-6f; ++guard) Engine::Player::Step();
    }

    Engine::Ref<Engine::EventSystem> events;
    Engine::Ref<Engine::GameObject> canvasGo;
};

} // namespace UiTest
