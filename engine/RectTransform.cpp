/*
 * Derives a rectangle's size and position from its parent's rectangle and its own anchors, pivot,
 * size delta and anchored position. Nothing is cached here: each query asks the parent again, up
 * the chain. The setters work backwards, turning a wanted position, edge or size into the stored
 * values.
 */
#include "engine/RectTransform.h"

namespace Engine {

Rect RectTransform::ParentRect() const {
    if (auto* p = dynamic_cast<const RectTransform*>(parentPtr())) return p->rect();
    return {};
}

Rect RectTransform::rect() const {
    Rect parent = ParentRect();
    // With a parent width of 200, anchors at 0.25 and 0.75 and a size delta of 10, the width is
    // 200 * 0.5 + 10 = 110; a pivot of 0.5 then puts x at -55.
    Vector2 size = Vector2::Scale(parent.size(), _anchorMax - _anchorMin) + _sizeDelta;
    return {-_pivot.x * size.x, -_pivot.y * size.y, size.x, size.y};
}

// Where anchoredPosition counts from, in the parent's space: the point between the anchors
// that the pivot picks.
Vector2 RectTransform::AnchorReference() const {
    Rect parent = ParentRect();
    Vector2 anchor = _anchorMin + Vector2::Scale(_anchorMax - _anchorMin, _pivot);
    return parent.position() + Vector2::Scale(parent.size(), anchor);
}

Vector3 RectTransform::localPosition() const {
    Vector2 p = AnchorReference() + _anchoredPosition;
    return {p.x, p.y, _z};
}

void RectTransform::SetLocalPosition(Vector3 value) {
    _anchoredPosition = Vector2(value.x, value.y) - AnchorReference();
    _z = value.z;
}

Vector2 RectTransform::offsetMin() const { return _anchoredPosition - Vector2::Scale(_sizeDelta, _pivot); }

void RectTransform::SetOffsetMin(Vector2 value) {
    // Keeps offsetMax in place. With pivot 0.5, size 100 and position 0, moving the minimum from
    // -50 to -40 gives size 90 and position 5, so the maximum stays 50.
    Vector2 offset = value - offsetMin();
    _sizeDelta -= offset;
    _anchoredPosition += Vector2::Scale(offset, Vector2::one() - _pivot);
}

Vector2 RectTransform::offsetMax() const {
    return _anchoredPosition + Vector2::Scale(_sizeDelta, Vector2::one() - _pivot);
}

void RectTransform::SetOffsetMax(Vector2 value) {
    Vector2 offset = value - offsetMax();
    _sizeDelta += offset;
    _anchoredPosition += Vector2::Scale(offset, _pivot);
}

void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
    int i = static_cast<int>(axis);
    Rect parent = ParentRect();
    float parentSize = i == 0 ? parent.width : parent.height;
    // Solves rect()'s size formula for the size delta, so later parent resizes still stretch the
    // result.
    _sizeDelta[i] = size - parentSize * (_anchorMax[i] - _anchorMin[i]);
}

void RectTransform::GetLocalCorners(std::array<Vector3, 4>& corners) const {
    Rect r = rect();
    corners[0] = {r.xMin(), r.yMin(), 0};
    corners[1] = {r.xMin(), r.yMax(), 0};
    corners[2] = {r.xMax(), r.yMax(), 0};
    corners[3] = {r.xMax(), r.yMin(), 0};
}

void RectTransform::GetWorldCorners(std::array<Vector3, 4>& corners) const {
    GetLocalCorners(corners);
    Matrix4x4 m = localToWorldMatrix();
    for (auto& c : corners) c = m.MultiplyPoint3x4(c);
}

} // namespace Engine
