/*
 * Hooks the content system so that every request address is logged and the settings file's address
 * is stamped with the current time.
 */
#include "launcher/Scene/EarlyInitializer.h"

#include "engine/Content/ContentSystem.h"
#include "engine/Debug.h"
#include "runtime/DateTime.h"

namespace ModuleRuntime::Scene {

void EarlyInitializer::InitializeBeforeSceneLoad() {
    Engine::Debug::Log("Initializing Addressables before scene load.");
    Engine::Debug::Log("Set WebRequestOverride");
    Engine::ContentSystem::SetWebRequestOverride(&EarlyWebRequestOverride);
}

void EarlyInitializer::EarlyWebRequestOverride(std::string& url) {
    Engine::Debug::Log("request url: " + url);
    // A substring match: ".../settings.json" becomes ".../settings.json?time=<ticks>", changed in
    // place through the reference.
    if (url.find("settings.json") != std::string::npos)
        url += "?time=" + std::to_string(System::DateTime::Now().Ticks());
}

} // namespace ModuleRuntime::Scene
