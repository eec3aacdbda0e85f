/*
 * Gives a test its own temporary directory as the engine's data root and records what the engine
 * logs while the test runs. SetUp creates the directory, points the engine at it and subscribes a
 * callback, which appends to a list that Lines and LineCount read. One mutex guards that list,
 * because messages may arrive on other threads. TearDown unsubscribes before it resets the engine
 * and deletes the directory.
 */
#pragma once
// For the data-structure and serialisable-container tests: the engine's log lines of a test,
// with a data root of its own (exception entries also write crash reports there).

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/Resources.h"

namespace DataStructuresTestSupport {

struct LogLine {
    Engine::LogType type;
    std::string text;
};

class LoggedTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/mr-ds-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array
        // and not a literal pointer.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        _root = pattern;
        Engine::Application::SetDataRoot(_root.string());
        Engine::Resources::Reset();
        _token = Engine::Application::logMessageReceivedThreaded().Subscribe(
            [this](const std::string& text, const std::string&, Engine::LogType type) {
                std::lock_guard lock(_mutex);
                _lines.push_back({type, text});
            });
    }
    void TearDown() override {
        Engine::Application::logMessageReceivedThreaded().Unsubscribe(_token);
        Engine::Resources::Reset();
        Engine::Application::Reset();
        // With an error code remove_all does not throw on a filesystem error, so leftovers cannot
        // fail a test.
        std::error_code ec;
        std::filesystem::remove_all(_root, ec);
    }

    std::vector<std::string> Lines(Engine::LogType type) {
        std::lock_guard lock(_mutex);
        std::vector<std::string> out;
        for (const auto& l : _lines)
            if (l.type == type) out.push_back(l.text);
        return out;
    }
    std::size_t LineCount() {
        std::lock_guard lock(_mutex);
        return _lines.size();
    }

    std::filesystem::path _root;

private:
    Engine::CallbackToken _token = 0;
    std::mutex _mutex;
    std::vector<LogLine> _lines;
};

} // namespace DataStructuresTestSupport
