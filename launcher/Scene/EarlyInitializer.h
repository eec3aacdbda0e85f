#pragma once
// Runs once after the engine started and before the first scene loads: installs the early
// web-request override on the content system.

#include <string>

namespace ModuleRuntime::Scene {

class EarlyInitializer {
public:
    EarlyInitializer() = delete;

    static void InitializeBeforeSceneLoad();
    // Logs each address; one that names "settings.json" gets "?time=" + the local time's
    // ticks, so that no cache serves a stale content settings file.
    static void EarlyWebRequestOverride(std::string& url);
};

} // namespace ModuleRuntime::Scene
