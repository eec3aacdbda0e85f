/*
 * Fills, recycles and reads back pixel buffers held in ordinary memory. Blits write into a target
 * through SetPixel, while ReadPixels copies out of whichever target was last made active, so
 * SetActive has to come before it. Temporaries move between a free list and an in-use list, which
 * share one process-wide state with the active target. The layout rebuild entry point at the end
 * is separate: it passes a rectangle to registered callbacks.
 */
#include "engine/RenderTexture.h"

#include <algorithm>
#include <string>

#include "engine/Debug.h"
#include "engine/LayoutRebuilder.h"
#include "runtime/Exception.h"

namespace Engine {

namespace {
struct TargetState {
    Ref<RenderTexture> active;
    std::vector<Ref<RenderTexture>> free;   // released temporaries, kept for reuse
    std::vector<Ref<RenderTexture>> inUse;
};
TargetState& Targets() {
    static TargetState state;
    return state;
}

// Drops refs that test false, so the size search in GetTemporary can dereference each entry that
// is left.
void Forget(std::vector<Ref<RenderTexture>>& list) {
    std::erase_if(list, [](const Ref<RenderTexture>& t) { return !t; });
}

template <class Source>
void BlitPixels(const Source& src, int sw, int sh, RenderTexture& dst) {
    const int dw = dst.width(), dh = dst.height();
    for (int y = 0; y < dh; ++y) {
        // Integer division picks the source row: 4 rows into 2 read rows 0 and 2, and 2 rows into
        // 4 read 0, 0, 1, 1. The 64-bit product keeps large sizes from overflowing.
        const int sy = static_cast<int>((static_cast<long long>(y) * sh) / dh);
        for (int x = 0; x < dw; ++x) {
            const int sx = static_cast<int>((static_cast<long long>(x) * sw) / dw);
            dst.SetPixel(x, y, src.GetPixel(sx, sy));
        }
    }
}
} // namespace

RenderTexture::RenderTexture(int width, int height, int depth)
    : Object("RenderTexture"), _width(width), _height(height), _depth(depth) {
    if (width <= 0 || height <= 0) throw System::ArgumentException("Render texture sizes must be above 0.");
    if (depth != 0 && depth != 16 && depth != 24 && depth != 32)
        throw System::ArgumentException("Render texture depth must be 0, 16, 24 or 32.");
    // Runs after the size checks, because a negative size cast to size_t would ask for a huge
    // buffer.
    _pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), Color(0, 0, 0, 0));
}

Color RenderTexture::GetPixel(int x, int y) const {
    x = std::clamp(x, 0, _width - 1);
    y = std::clamp(y, 0, _height - 1);
    // Pixels lie row by row: with a width of 4, (1, 2) is index 2 * 4 + 1 = 9.
    return _pixels[static_cast<std::size_t>(y) * _width + x];
}

void RenderTexture::SetPixel(int x, int y, Color color) {
    if (x < 0 || y < 0 || x >= _width || y >= _height) return;
    _pixels[static_cast<std::size_t>(y) * _width + x] = color;
}

Ref<RenderTexture> RenderTexture::GetTemporary(int width, int height, int depth) {
    auto& s = Targets();
    Forget(s.free);
    Forget(s.inUse);
    auto it = std::find_if(s.free.begin(), s.free.end(), [&](const Ref<RenderTexture>& t) {
        return t->width() == width && t->height() == height && t->depth() == depth;
    });
    Ref<RenderTexture> target;
    if (it != s.free.end()) {
        // A reused target still holds the pixels of its last use; a newly created one starts
        // clear.
        target = *it;
        s.free.erase(it);
    } else {
        target = Object::Create<RenderTexture>(width, height, depth);
    }
    s.inUse.push_back(target);
    return target;
}

void RenderTexture::ReleaseTemporary(const Ref<RenderTexture>& temporary) {
    if (!temporary) return;
    auto& s = Targets();
    auto it = std::find(s.inUse.begin(), s.inUse.end(), temporary);
    // A second release of the same target also ends here, which keeps it from entering the free
    // list twice.
    if (it == s.inUse.end()) {
        Debug::LogError("RenderTexture.ReleaseTemporary: the texture was not taken with GetTemporary.");
        return;
    }
    s.inUse.erase(it);
    s.free.push_back(temporary);
}

int RenderTexture::TemporaryInUse() {
    auto& s = Targets();
    Forget(s.inUse);
    return static_cast<int>(s.inUse.size());
}

Ref<RenderTexture> RenderTexture::active() { return Targets().active; }
void RenderTexture::SetActive(const Ref<RenderTexture>& target) { Targets().active = target; }

void Graphics::Blit(const Ref<Texture2D>& source, const Ref<RenderTexture>& dest) {
    const Texture2D& src = *source;
    BlitPixels(src, src.width(), src.height(), *dest);
}

void Graphics::Blit(const Ref<RenderTexture>& source, const Ref<RenderTexture>& dest) {
    const RenderTexture& src = *source;
    if (source == dest) return;
    BlitPixels(src, src.width(), src.height(), *dest);
}

void Texture2D::ReadPixels(Rect source, int destX, int destY, bool recalculateMipMaps) {
    (void)recalculateMipMaps;  // no mipmaps are kept
    auto target = RenderTexture::active();
    if (!target) {
        Debug::LogError("ReadPixels was called without an active render target.");
        return;
    }
    const int x0 = static_cast<int>(source.x), y0 = static_cast<int>(source.y);
    const int w = static_cast<int>(source.width), h = static_cast<int>(source.height);
    for (int y = 0; y < h; ++y) {
        const int sy = y0 + y, dy = destY + y;
        // Rows and columns outside either texture are skipped, leaving those destination pixels as
        // they were. Without the test GetPixel would clamp and smear the edge: a source x of -2
        // with width 4 and destX 0 writes columns 2 and 3 only.
        if (sy < 0 || sy >= target->height() || dy < 0 || dy >= height()) continue;
        for (int x = 0; x < w; ++x) {
            const int sx = x0 + x, dx = destX + x;
            if (sx < 0 || sx >= target->width() || dx < 0 || dx >= width()) continue;
            SetPixel(dx, dy, target->GetPixel(sx, sy));
        }
    }
}

void LayoutRebuilder::ForceRebuildLayoutImmediate(const Ref<RectTransform>& layoutRoot) {
    RectTransform& rect = *layoutRoot;
    rebuilding().Invoke(rect);
}

CallbackList<RectTransform&>& LayoutRebuilder::rebuilding() {
    static CallbackList<RectTransform&> list;
    return list;
}

} // namespace Engine
