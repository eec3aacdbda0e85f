#pragma once
// The Transform of UI elements: a rectangle placed by anchors in its parent's rectangle.
//   size      = parent size * (anchorMax - anchorMin) + sizeDelta
//   rect      = (-pivot * size, size), in the element's own space
//   offsetMin = anchoredPosition - sizeDelta * pivot
//   offsetMax = anchoredPosition + sizeDelta * (1 - pivot)
// anchoredPosition is the pivot's place from the anchors' reference point. A RectTransform
// whose parent is not one uses an empty parent rectangle.

#include <array>

#include "engine/Transform.h"

namespace Engine {

class RectTransform : public Transform {
public:
    enum class Axis { Horizontal = 0, Vertical = 1 };

    RectTransform() = default;
    RectTransform(const RectTransform&) = default;

    Vector2 anchorMin() const noexcept { return _anchorMin; }
    void SetAnchorMin(Vector2 value) { _anchorMin = value; }
    Vector2 anchorMax() const noexcept { return _anchorMax; }
    void SetAnchorMax(Vector2 value) { _anchorMax = value; }
    Vector2 pivot() const noexcept { return _pivot; }
    // Keeps anchoredPosition (so the rectangle moves round the new pivot).
    void SetPivot(Vector2 value) { _pivot = value; }
    Vector2 anchoredPosition() const noexcept { return _anchoredPosition; }
    void SetAnchoredPosition(Vector2 value) { _anchoredPosition = value; }
    Vector3 anchoredPosition3D() const { return {_anchoredPosition.x, _anchoredPosition.y, _z}; }
    void SetAnchoredPosition3D(Vector3 value) { _anchoredPosition = {value.x, value.y}; _z = value.z; }
    Vector2 sizeDelta() const noexcept { return _sizeDelta; }
    void SetSizeDelta(Vector2 value) { _sizeDelta = value; }
    Vector2 offsetMin() const;
    void SetOffsetMin(Vector2 value);
    Vector2 offsetMax() const;
    void SetOffsetMax(Vector2 value);

    Rect rect() const;
    // Makes the rectangle `size` long on `axis` with the current anchors.
    void SetSizeWithCurrentAnchors(Axis axis, float size);

    // Bottom left, top left, top right, bottom right.
    void GetLocalCorners(std::array<Vector3, 4>& corners) const;
    void GetWorldCorners(std::array<Vector3, 4>& corners) const;

    // The local position follows anchoredPosition and the parent's rectangle.
    Vector3 localPosition() const override;
    void SetLocalPosition(Vector3 value) override;

private:
    Rect ParentRect() const;
    Vector2 AnchorReference() const;

    Vector2 _anchorMin{0.5f, 0.5f};
    Vector2 _anchorMax{0.5f, 0.5f};
    Vector2 _pivot{0.5f, 0.5f};
    Vector2 _anchoredPosition;
    Vector2 _sizeDelta{100.0f, 100.0f};
    float _z = 0.0f;
};

} // namespace Engine
