#pragma once
// A UI scene for the scroll rect and the recycling views: an event system, an overlay canvas
// over the 800 x 600 screen, and a 200 x 200 scroll area at the screen's centre that takes
// the pointer. Frames are 1/40 s so that the eased scrolls land on whole frames.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "engine/Canvas.h"
#include "engine/EventSystem.h"
#include "engine/Graphics.h"
#include "engine/Input.h"
#include "engine/RectTransform.h"
#include "ui/LurnSorvyScrollView/Runtime/ScrollRect/SorvyScrollRect.h"

namespace ScrollViewTest {

namespace SR = ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::ScrollRect;

inline constexpr float kFrame = 1.0f / 40.0f;
inline const Engine::Vector2 kCentre{400.0f, 300.0f};

class ScrollSceneFixture : public UiTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Engine::Player::SetDeterministic(kFrame);
        auto es = Engine::GameObject::Create("EventSystem");
        es->AddComponent<Engine::EventSystem>();
        canvas = Engine::GameObject::Create("Canvas");
        canvas->AddComponent<Engine::RectTransform>();
        canvas->AddComponent<Engine::Canvas>();
        canvas->AddComponent<Engine::GraphicRaycaster>();
        area = Engine::GameObject::Create("Scroll");
        auto rect = area->AddComponent<Engine::RectTransform>();
        area->transform()->SetParent(canvas->transform(), false);
        rect->SetSizeDelta({200.0f, 200.0f});
        area->AddComponent<Engine::Image>();
        Engine::Canvas::ForceUpdateCanvases();
    }

    // One frame with the mouse at `at`, the left button going down and/or up in it.
    static void Mouse(Engine::Vector2 at, bool down = false, bool up = false) {
        Engine::Input::SetMousePosition({at.x, at.y, 0});
        if (down) Engine::Input::SetMouseButton(0, true);
        if (up) Engine::Input::SetMouseButton(0, false);
        Engine::Player::Step();
    }
    static void Wheel(Engine::Vector2 delta) {
        Engine::Input::SetMousePosition({kCentre.x, kCentre.y, 0});
        Engine::Input::AddMouseScrollDelta(delta);
        Engine::Player::Step();
    }
    // Press at the centre, pass the drag threshold upwards (the drag begins there), then
    // move `pixels` further up (down when negative) in `steps` frames, and hold there.
    static void DragUp(float pixels, int steps = 4) {
        Mouse(kCentre, true);
        Engine::Vector2 begin = kCentre + Engine::Vector2(0, 20);
        Mouse(begin);
        for (int i = 1; i <= steps; ++i) Mouse(begin + Engine::Vector2(0, pixels * static_cast<float>(i) / steps));
    }
    static void Release() {
        Engine::Input::SetMouseButton(0, false);
        Engine::Player::Step();
    }
    static void Frames(int n) { Engine::Player::RunFrames(n); }

    Engine::Ref<SR::SorvyScrollRect> AddScrollRect() {
        auto scroller = area->AddComponent<SR::SorvyScrollRect>();
        scroller->viewport = area->GetComponent<Engine::RectTransform>();
        return scroller;
    }

    Engine::Ref<Engine::GameObject> canvas;
    Engine::Ref<Engine::GameObject> area;
};

} // namespace ScrollViewTest
