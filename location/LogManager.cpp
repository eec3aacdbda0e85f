/*
 * Sends log lines through the live component when there is one, and straight to the engine
 * otherwise. Awake claims the static instance pointer and OnDestroy releases it.
 */
#include "location/LogManager.h"

#include "engine/Debug.h"
#include "engine/GameObject.h"

namespace RadarSDK {

void LogManager::Write(std::string_view message, LogType logType) {
    if (auto* instance = Instance()) instance->Log(message, logType);
    else WriteToEngine(message, logType);
}

void LogManager::WriteToEngine(std::string_view message, LogType logType) {
    switch (logType) {
    case LogType::Log: Engine::Debug::Log(message); break;
    case LogType::Warning:
    case LogType::Attention: Engine::Debug::LogWarning(message); break;
    case LogType::Error: Engine::Debug::LogError(message); break;
    }
}

// The coloured line is built and returned even with logConsole off; the switch only decides
// whether the engine also gets the plain text. A Warning "low" returns "Warning: low" in yellow.
std::string LogManager::FormatLogMessage(std::string_view message, LogType logType) {
    if (logConsole.load()) WriteToEngine(message, logType);
    const char* prefix = "<color=white>";
    switch (logType) {
    case LogType::Log: prefix = "<color=white>"; break;
    case LogType::Warning: prefix = "<color=yellow>Warning: "; break;
    case LogType::Attention: prefix = "<color=orange>Attention: "; break;
    case LogType::Error: prefix = "<color=red>Error: "; break;
    }
    std::string out(prefix);
    out.append(message);
    out += "</color>";
    return out;
}

void LogManager::Awake() {
    LogManager* expected = nullptr;
    // Only the first component finds null and claims the pointer; a later one destroys its own
    // game object.
    if (!s_instance.compare_exchange_strong(expected, this)) {
        Engine::Object::Destroy(gameObject());
        return;
    }
    Engine::Object::DontDestroyOnLoad(gameObject());
}

void LogManager::OnDestroy() {
    LogManager* self = this;
    // Clears the pointer only if it still names this component, so a destroyed duplicate leaves
    // the first one in place.
    s_instance.compare_exchange_strong(self, nullptr);
}

} // namespace RadarSDK
