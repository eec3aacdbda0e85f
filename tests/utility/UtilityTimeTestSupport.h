/*
 * Pins the UTC clock to a settable tick count and collects the error texts and the number of
 * exceptions that reach the engine log. SetUp installs the clock source and the log subscription;
 * TearDown removes both and restores the TZ variable. A test picks its zone with UseZone before
 * SetLocalNow, because the local time is converted with the zone in force at that moment. The two
 * Take methods hand over what has gathered and reset it, so each check sees only what came after
 * the last.
 */
#pragma once
// A fixed clock in a chosen zone and a capture of the engine log's error lines, for the
// clock helpers' tests.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Player.h"
#include "runtime/DateTime.h"

namespace UtilityTests {

inline std::atomic<std::int64_t> g_fixedUtcTicks{0};
// The clock source is installed as the address of this plain function, which has no object to read
// from, so the ticks live in a global.
inline std::int64_t FixedUtcTicks() { return g_fixedUtcTicks.load(); }

class FixedClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The text is copied because a later setenv may invalidate the pointer from getenv. An
        // empty optional records that TZ was not set at all.
        if (const char* tz = std::getenv("TZ")) _savedZone = tz;
        Engine::Player::ResetForTests();
        System::DateTime::SetUtcNowSource(&FixedUtcTicks);
        _token = Engine::Application::logMessageReceivedThreaded().Subscribe(
            [this](const std::string& text, const std::string&, Engine::LogType type) {
                std::lock_guard lock(_mutex);
                if (type == Engine::LogType::Error) _errors.push_back(text);
                else if (type == Engine::LogType::Exception) ++_exceptions;
            });
    }
    void TearDown() override {
        // The callback captures this, so it must be gone before the fixture is.
        Engine::Application::logMessageReceivedThreaded().Unsubscribe(_token);
        System::DateTime::SetUtcNowSource(nullptr);
        if (_savedZone) ::setenv("TZ", _savedZone->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
        Engine::Player::ResetForTests();
    }

    // POSIX zone texts need no zone data: "UTC0", "CST-8" (eight hours east).
    static void UseZone(const char* zone) {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Fixes now at this local wall-clock time.
    static void SetLocalNow(int year, int month, int day, int hour, int minute, int second, int millisecond = 0) {
        System::DateTime local(year, month, day, hour, minute, second, millisecond, System::DateTimeKind::Local);
        g_fixedUtcTicks = local.ToUniversalTime().Ticks();
    }
    static void SetUtcNow(const System::DateTime& utc) { g_fixedUtcTicks = utc.Ticks(); }

    std::vector<std::string> TakeErrors() {
        // Delivery comes before the lock: the log callback takes the same non-recursive mutex and
        // would block on it.
        Engine::Debug::DeliverQueuedMessages();
        std::lock_guard lock(_mutex);
        auto out = std::move(_errors);
        // A moved-from vector has unspecified content, so it is cleared explicitly.
        _errors.clear();
        return out;
    }
    int TakeExceptions() {
        std::lock_guard lock(_mutex);
        int n = _exceptions;
        _exceptions = 0;
        return n;
    }

private:
    std::optional<std::string> _savedZone;
    std::mutex _mutex;
    std::vector<std::string> _errors;
    int _exceptions = 0;
    Engine::CallbackToken _token = 0;
};

} // namespace UtilityTests
