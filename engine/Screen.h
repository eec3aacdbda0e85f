#pragma once
// The screen as the game sees it: size in pixels, safe area, orientation and DPI. The host
// or a test sets new values at any time; they take effect at the start of the next frame
// (CommitPendingForFrame, called by the player), so one frame always reads one screen.

#include <boost/describe/enum.hpp>

#include "engine/Math.h"

namespace Engine {

enum class ScreenOrientation {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3,
    LandscapeRight = 4,
    AutoRotation = 5,
};
BOOST_DESCRIBE_ENUM(ScreenOrientation, Unknown, Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight,
                    AutoRotation)

class Screen {
public:
    static int width();
    static int height();
    // In pixels, origin at the lower left. The whole screen unless the host set one.
    static Rect safeArea();
    static ScreenOrientation orientation();
    static float dpi();

    // A new size also resets the pending safe area to the whole new screen; set the safe
    // area after the size to keep a notch. Negative sizes are refused with an error line.
    static void SetSize(int width, int height);
    static void SetSafeArea(Rect area);
    static void SetOrientation(ScreenOrientation orientation);
    static void SetDpi(float dpi);

    // The player calls this at the start of each frame.
    static void CommitPendingForFrame();

    // 1080 x 1920 portrait, whole-screen safe area, 320 DPI; applied at once.
    static void Reset();
};

} // namespace Engine
