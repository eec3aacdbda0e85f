#pragma once
// The wrapper's own logger: one component kept across scene loads. Lines may come from the
// SDK's threads, so the live instance and its switch are read without the main thread.

#include <atomic>
#include <string>
#include <string_view>

#include "engine/Component.h"
#include "location/RadarTypes.h"

namespace RadarSDK {

class LogManager : public Engine::MonoBehaviour {
public:
    LogManager() = default;
    LogManager(const LogManager& other) : Engine::MonoBehaviour(other), logConsole(other.logConsole.load()) {}

    // The live logger, or null before one is woken.
    static LogManager* Instance() noexcept { return s_instance.load(std::memory_order_acquire); }

    // Through the live logger; with none, straight to the engine's log (as with the switch on).
    static void Write(std::string_view message, LogType logType);

    void Log(std::string_view message, LogType logType) { (void)FormatLogMessage(message, logType); }
    std::string FormatLogMessage(std::string_view message, LogType logType);
    void SetLogConsole(bool isLogEnabled) { logConsole.store(isLogEnabled); }

    std::atomic<bool> logConsole{false};

    static void ResetForTests() noexcept { s_instance.store(nullptr); }

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    static void WriteToEngine(std::string_view message, LogType logType);
    static inline std::atomic<LogManager*> s_instance{nullptr};
};

} // namespace RadarSDK
