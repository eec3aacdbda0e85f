#pragma once
// Render targets on the CPU: a texture that copies draw into and pixels are read back from.
// Nothing is drawn on a GPU here; a blit copies colours, scaling by nearest sample.

#include <vector>

#include "engine/Graphics.h"
#include "engine/Math.h"
#include "engine/Object.h"

namespace Engine {

class RenderTexture : public Object {
public:
    // Sizes must be above 0 and depth one of 0, 16, 24 or 32 (ArgumentException otherwise).
    // New pixels are clear (0, 0, 0, 0).
    RenderTexture(int width, int height, int depth = 0);
    RenderTexture(const RenderTexture&) = default;

    int width() const noexcept { return _width; }
    int height() const noexcept { return _height; }
    int depth() const noexcept { return _depth; }

    // Outside the target the nearest edge pixel is read.
    Color GetPixel(int x, int y) const;
    void SetPixel(int x, int y, Color color);

    // A target from the pool of temporary ones (a released one of the same size and depth
    // when there is one), until ReleaseTemporary hands it back.
    static Ref<RenderTexture> GetTemporary(int width, int height, int depth = 0);
    // A target that did not come from GetTemporary is left alone, with an error line.
    static void ReleaseTemporary(const Ref<RenderTexture>& temporary);
    // How many temporary targets are handed out now.
    static int TemporaryInUse();

    // The target that ReadPixels reads from; null: none.
    static Ref<RenderTexture> active();
    static void SetActive(const Ref<RenderTexture>& target);

protected:
    std::unique_ptr<Object> CloneObject() const override { return std::make_unique<RenderTexture>(*this); }

private:
    int _width;
    int _height;
    int _depth;
    std::vector<Color> _pixels;
};

class Graphics {
public:
    // Copies every pixel of `source` into `dest`, scaled to dest's size by nearest sample.
    static void Blit(const Ref<Texture2D>& source, const Ref<RenderTexture>& dest);
    static void Blit(const Ref<RenderTexture>& source, const Ref<RenderTexture>& dest);
};

} // namespace Engine
