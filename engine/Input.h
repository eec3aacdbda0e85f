#pragma once
// The input state of the current frame: mouse position and buttons, and touches. The host
// or a test sets it; a press or release is seen at once, and the "this frame" flags
// (GetMouseButtonDown/Up, a touch's Began/Ended phases) last until the next frame starts
// (EndFrame, called by the player), so a press and release between two frames still
// shows as both.

#include <vector>

#include <boost/describe/enum.hpp>

#include "engine/Math.h"

namespace Engine {

// A keyboard key. The headless engine reads no keyboard; the codes are the keys' characters
// (letters in lower case), so a host that has one can pass them on.
enum class KeyCode : int {
    None = 0,
    Backspace = 8,
    Tab = 9,
    Return = 13,
    Escape = 27,
    Space = 32,
    Alpha0 = 48, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
    A = 97, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Delete = 127,
};
BOOST_DESCRIBE_ENUM(KeyCode, None, Backspace, Tab, Return, Escape, Space, Alpha0, Alpha1, Alpha2, Alpha3, Alpha4,
                    Alpha5, Alpha6, Alpha7, Alpha8, Alpha9, A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R,
                    S, T, U, V, W, X, Y, Z, Delete)

enum class TouchPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Canceled = 4 };
BOOST_DESCRIBE_ENUM(TouchPhase, Began, Moved, Stationary, Ended, Canceled)

struct Touch {
    int fingerId = 0;
    Vector2 position;
    Vector2 deltaPosition;
    float deltaTime = 0.0f;
    int tapCount = 1;
    TouchPhase phase = TouchPhase::Began;
};

class Input {
public:
    static constexpr int MouseButtonCount = 7;

    // Pixels from the lower left of the screen; z is always 0.
    static Vector3 mousePosition();
    // Buttons 0 (left), 1 (right), 2 (middle) and up to 6; another index raises
    // ArgumentOutOfRangeException.
    static bool GetMouseButton(int button);
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);

    // The wheel's turn this frame (y up and away from the user), zero at the next frame.
    static Vector2 mouseScrollDelta();

    static int touchCount();
    // ArgumentOutOfRangeException outside 0 .. touchCount() - 1.
    static Touch GetTouch(int index);
    static std::vector<Touch> touches();

    static void SetMousePosition(Vector3 position);
    static void SetMouseButton(int button, bool down);
    // Adds to this frame's wheel turn; a part that is not finite counts as 0.
    static void AddMouseScrollDelta(Vector2 delta);
    // The touches of this frame, in order. A finger that ends stays for this frame with its
    // Ended or Canceled phase and is gone at the next.
    static void SetTouches(std::vector<Touch> touches);

    // Called by the player after each frame: the frame-edge flags set before a frame last
    // through it; Began and Moved touches become Stationary, Ended ones go.
    static void EndFrame();
    static void Reset();
};

} // namespace Engine
