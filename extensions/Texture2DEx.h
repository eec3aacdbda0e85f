#pragma once
// Whether a texture's format carries an alpha channel.

#include "engine/Graphics.h"

namespace ModuleRuntime::Extensions::Texture2DEx {

// True for the formats that store alpha; a null or destroyed texture raises
// MissingReferenceException (a NullReferenceException).
bool HasAlpha(const Engine::Ref<Engine::Texture2D>& texture);

} // namespace ModuleRuntime::Extensions::Texture2DEx
