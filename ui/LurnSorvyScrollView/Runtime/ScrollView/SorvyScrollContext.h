/*
 * Carries layout settings from a scroll view to the cells it places. SorvyScrollView::OnInit
 * writes the values, and SorvyScrollCell reads them back each time it works out its local
 * position. The scroll size travels as a function instead of a number, so a reader gets the size
 * that holds at the moment of the call.
 */
#pragma once
// What a scroll view shares with its cells: paddings, direction and the size of the scroll area.

#include <functional>
#include <utility>

#include "ui/LurnSorvyScrollView/Runtime/ScrollRect/SorvyScrollRect.h"

namespace ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::ScrollView {

using ScrollRect::ScrollDirection;
// (scrollSize, reuseMargin) in pixels.
using ScrollSizeFunction = std::function<std::pair<float, float>()>;

enum class Alignment { Upper = 0, Middle = 1, Lower = 2 };

// Upper 0, Middle 0.5, Lower 1; any other value counts as Middle.
inline float GetAlignment(Alignment alignment) noexcept {
    switch (alignment) {
    case Alignment::Upper: return 0.0f;
    case Alignment::Lower: return 1.0f;
    default: return 0.5f;
    }
}

class ISorvyScrollContext {
public:
    virtual ~ISorvyScrollContext() = default;
    virtual float PaddingHead() const = 0;
    virtual void SetPaddingHead(float value) = 0;
    virtual float PaddingTail() const = 0;
    virtual void SetPaddingTail(float value) = 0;
    virtual ScrollRect::ScrollDirection GetScrollDirection() const = 0;
    virtual void SetScrollDirection(ScrollRect::ScrollDirection value) = 0;
    // Returns the stored function, not its result, and it may be empty. Calling an empty
    // std::function throws, so test it first, as ScrollSizeOf does.
    virtual const ScrollSizeFunction& CalculateScrollSize() const = 0;
    virtual void SetCalculateScrollSize(ScrollSizeFunction value) = 0;
};

// Inherits the interface virtually, so a context that also takes in another interface built
// virtually on ISorvyScrollContext still has a single base. The accessors are final: a derived
// context can add data but cannot change how these are read or stored.
class SorvyScrollContext : public virtual ISorvyScrollContext {
public:
    float PaddingHead() const final { return _paddingHead; }
    void SetPaddingHead(float value) final { _paddingHead = value; }
    float PaddingTail() const final { return _paddingTail; }
    void SetPaddingTail(float value) final { _paddingTail = value; }
    ScrollRect::ScrollDirection GetScrollDirection() const final { return _scrollDirection; }
    void SetScrollDirection(ScrollRect::ScrollDirection value) final { _scrollDirection = value; }
    const ScrollSizeFunction& CalculateScrollSize() const final { return _calculateScrollSize; }
    void SetCalculateScrollSize(ScrollSizeFunction value) final { _calculateScrollSize = std::move(value); }

    // (0, 0) until a view gives its size function.
    std::pair<float, float> ScrollSize() const {
        return _calculateScrollSize ? _calculateScrollSize() : std::pair<float, float>(0.0f, 0.0f);
    }

private:
    float _paddingHead = 0.0f;
    float _paddingTail = 0.0f;
    ScrollRect::ScrollDirection _scrollDirection = ScrollRect::ScrollDirection::Vertical;
    ScrollSizeFunction _calculateScrollSize;
};

} // namespace ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::ScrollView
