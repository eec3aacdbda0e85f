#pragma once
// World sorting layers and the ways renderers are batched, shared by the render-sorting
// module and the object-template cache.

#include <cstdint>

#include <boost/describe/enum.hpp>

#include "runtime/Enum.h"

namespace ModuleRuntime::RenderSorting {

// Each value but Null names an engine sorting layer. Null: the renderers are not sorted.
enum class OrderLayer : std::int32_t {
    Scene = 0,
    Building = 1,
    Actor = 2,
    Other = 3,
    Particle = 4,
    HUDBase = 5,
    HUD = 6,
    HUDTop = 7,
    Overlay = 8,
    Null = 9,
};
BOOST_DESCRIBE_ENUM(OrderLayer, Scene, Building, Actor, Other, Particle, HUDBase, HUD, HUDTop, Overlay, Null)

// Which renderers share one sorting order: those the batching way can draw together.
enum class EGenOrderWay : std::int32_t {
    GpuInstance = 0,
    SRPBatching = 1,
    DynamicBatching = 2,
    HUDBatching = 3,
};
BOOST_DESCRIBE_ENUM(EGenOrderWay, GpuInstance, SRPBatching, DynamicBatching, HUDBatching)

} // namespace ModuleRuntime::RenderSorting
