/*
 * Collects log lines through a subscription held from constructor to destructor.
 */
#pragma once
// Every engine log line (text and kind) heard while it lives, from any thread.

#include <mutex>
#include <string>
#include <vector>

#include "engine/Application.h"

namespace TestSupport {

class LogCapture {
public:
    LogCapture() {
        // The callback keeps this pointer, so the object must stay in place; the mutex member
        // already rules out copying.
        _token = Engine::Application::logMessageReceivedThreaded().Subscribe(
            [this](const std::string& condition, const std::string&, Engine::LogType type) {
                std::lock_guard lock(_mutex);
                // Both lists grow under one lock, so equal indexes belong to the same log line.
                _lines.push_back(condition);
                _types.push_back(type);
            });
    }
    ~LogCapture() { Engine::Application::logMessageReceivedThreaded().Unsubscribe(_token); }
    // Returns a copy taken under the lock. Has and All go through it and must not hold the
    // non-recursive mutex themselves.
    std::vector<std::string> Lines() const {
        std::lock_guard lock(_mutex);
        return _lines;
    }
    std::vector<Engine::LogType> Types() const {
        std::lock_guard lock(_mutex);
        return _types;
    }
    bool Has(const std::string& line) const {
        for (auto& l : Lines())
            if (l == line) return true;
        return false;
    }
    std::string All() const {
        std::string s;
        for (const auto& l : Lines()) s += l + "\n";
        return s;
    }

private:
    Engine::CallbackToken _token = 0;
    mutable std::mutex _mutex;
    std::vector<std::string> _lines;
    std::vector<Engine::LogType> _types;
};

} // namespace TestSupport
