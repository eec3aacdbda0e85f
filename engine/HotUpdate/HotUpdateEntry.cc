// The entry point of one hot-update library, compiled into each by mr_add_hot_update_library
// (the .cc ending keeps it out of the engine's own sources).

#include <cstdio>
#include <exception>

#include "engine/HotUpdate/HotUpdateAbi.h"
#include "engine/HotUpdate/HotUpdateLibrary.h"

#ifndef MR_ASSEMBLY_NAME
#error "MR_ASSEMBLY_NAME names the library's assembly"
#endif

namespace Engine::HotUpdate::Detail {

std::vector<DeferredRegistrar>& DeferredRegistrars() {
    // Never destroyed: the registrars run after every static constructor of the library.
    static auto* registrars = new std::vector<DeferredRegistrar>();
    return *registrars;
}

bool Defer(DeferredRegistrar registrar) {
    DeferredRegistrars().push_back(registrar);
    return true;
}

} // namespace Engine::HotUpdate::Detail

namespace {

int RegisterTypes() {
    static bool done = false;
    if (done) return 0;
    done = true;
    int refused = 0;
    for (auto registrar : Engine::HotUpdate::Detail::DeferredRegistrars()) {
        try {
            if (!registrar()) ++refused;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Type registration failed: %s\n", e.what());
            ++refused;
        }
    }
    return refused;
}

} // namespace

extern "C" [[gnu::visibility("default")]] const MrHotUpdateEntryV1* ModuleRuntimeHotUpdateEntryV1() {
    static const MrHotUpdateEntryV1 entry{
        1,
        {MR_HOT_UPDATE_FRAMEWORK_VERSION, MR_HOT_UPDATE_COMPILER, MR_HOT_UPDATE_LIBRARY_ABI},
        MR_ASSEMBLY_NAME,
        &RegisterTypes,
    };
    return &entry;
}
