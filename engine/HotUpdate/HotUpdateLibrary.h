#pragma once
// Forced into every source of a hot-update library (mr_add_hot_update_library). The type
// registry's registrars of such a library do not run while it loads: each one is kept in the
// library's own list, and only the entry point's register function runs them, after the
// loader has checked the signature, the ABI tag and the name. A refused library therefore
// registers nothing, whatever its sources declare.
//
// Type.h guards itself with #pragma once, so the registrar macro redefined here stays in
// force for the rest of each translation unit.

#include <vector>

#include "runtime/Type.h"

namespace Engine::HotUpdate::Detail {
using DeferredRegistrar = bool (*)();
// One list per library (hidden: never bound to another library's list).
[[gnu::visibility("hidden")]] std::vector<DeferredRegistrar>& DeferredRegistrars();
[[gnu::visibility("hidden")]] bool Defer(DeferredRegistrar registrar);
} // namespace Engine::HotUpdate::Detail

#undef MR_DETAIL_REGISTER_AT
#define MR_DETAIL_REGISTER_AT(id, T, name, isInterface, ...)                                                  \
    namespace {                                                                                             \
    [[maybe_unused]] const bool id = ::Engine::HotUpdate::Detail::Defer(+[]() -> bool {                     \
        return ::System::Detail::Register<isInterface, T __VA_OPT__(, ) __VA_ARGS__>(MR_ASSEMBLY_NAME, name, &id); \
    });                                                                                                     \
    }
