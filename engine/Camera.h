#pragma once
// Cameras, canvases and rays: enough of them to aim from the screen into the world and to
// map a screen point into a UI rectangle. Screen points are pixels from the lower left.

#include <optional>
#include <vector>

#include "engine/Canvas.h"
#include "engine/Component.h"
#include "engine/EventSystemHandlers.h"
#include "engine/Math.h"

namespace Engine {

class RectTransform;

struct Ray {
    Vector3 origin;
    Vector3 direction;  // unit length
    Ray() = default;
    Ray(Vector3 o, Vector3 d) : origin(o), direction(d.normalized()) {}
    Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};

class Camera : public Behaviour {
public:
    Camera();
    Camera(const Camera& other);
    ~Camera() override;

    // The first enabled camera tagged "MainCamera", or null.
    static Ref<Camera> main();
    static std::vector<Camera*> AllLive();

    // Vertical field of view in degrees (perspective), or half height (orthographic).
    float fieldOfView = 60.0f;
    bool orthographic = false;
    float orthographicSize = 5.0f;
    float nearClipPlane = 0.3f;
    int cullingMask = -1;

    // Through the screen point, from the camera's position (perspective) or from the point
    // on the near plane (orthographic). The screen is Screen::width() x Screen::height().
    Ray ScreenPointToRay(Vector3 position) const;
    Vector3 WorldToScreenPoint(Vector3 position) const;
};

namespace RectTransformUtility {
// The screen point in the rectangle's own space: on its plane as seen through `camera`, or
// the point itself (as a world point) with no camera. False when the ray misses the plane.
bool ScreenPointToLocalPointInRectangle(const RectTransform& rect, Vector2 screenPoint, const Camera* camera,
                                        Vector2& localPoint);
} // namespace RectTransformUtility

} // namespace Engine
