/*
 * Decides from the texture's format alone, without reading pixels, so a fully opaque RGBA32
 * texture still counts as having alpha.
 */
#include "extensions/Texture2DEx.h"

namespace ModuleRuntime::Extensions::Texture2DEx {

bool HasAlpha(const Engine::Ref<Engine::Texture2D>& texture) {
    using F = Engine::TextureFormat;
    switch (texture->format()) {
    case F::Alpha8:
    case F::ARGB4444:
    case F::RGBA4444:
    case F::RGBA32:
    case F::ARGB32:
    case F::BGRA32:
    case F::RGBAHalf:
    case F::RGBAFloat:
    case F::DXT5:
    case F::BC6H:
    case F::BC7:
    case F::DXT5Crunched:
    case F::PVRTC_RGBA2:
    case F::PVRTC_RGBA4:
    case F::ETC2_RGBA1:
    case F::ETC2_RGBA8:
    case F::ETC2_RGBA8Crunched:
    case F::ASTC_4x4:
    case F::ASTC_5x5:
    case F::ASTC_6x6:
    case F::ASTC_8x8:
    case F::ASTC_10x10:
    case F::ASTC_12x12:
        return true;
    // A format missing from the list above, including one added to the enumeration later, reports
    // no alpha until listed.
    default:
        return false;
    }
}

} // namespace ModuleRuntime::Extensions::Texture2DEx
