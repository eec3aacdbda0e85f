/*
 * Gives each web-call test a fresh temporary data root and a reset engine, and collects what the
 * engine logs while the test runs. SetUp creates the folder, resets the engine parts and then
 * subscribes to the log; TearDown undoes this, starting with the subscription. Log lines pass
 * through a mutex into one list, which the query methods read through a locked copy.
 */
#pragma once
// A clean engine with its data root in a temporary folder, every engine log line kept, and
// the crash reports readable, for the web-call tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/CrashReport.h"
#include "engine/Player.h"
#include "engine/Resources.h"
#include "engine/WebRequest.h"
#include "tests/engine/EngineWebRequestTestSupport.h"

namespace UtilityHttpTestSupport {

class WebCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/mr-utilhttp-XXXXXX";
        // mkdtemp writes the final name into the array it is given, so the pattern must be a
        // writable local and is read only afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        _root = pattern;
        Engine::Player::ResetForTests();
        Engine::WebRequest::ResetForTests();
        Engine::Application::Reset();
        Engine::Application::SetDataRoot(_root.string());
        Engine::Resources::Reset();
        _token = Engine::Application::logMessageReceived().Subscribe(
            [this](const std::string& condition, const std::string& stack, Engine::LogType) {
                std::lock_guard lock(_mutex);
                _lines.push_back(condition + "\n" + stack);
            });
    }
    void TearDown() override {
        // The log callback captures this fixture, so it goes before the resets and before the
        // fixture is destroyed.
        Engine::Application::logMessageReceived().Unsubscribe(_token);
        Engine::WebRequest::ResetForTests();
        Engine::Player::ResetForTests();
        Engine::Resources::Reset();
        Engine::Application::Reset();
        std::error_code ec;
        // The error_code form reports a failed removal through ec instead of throwing out of
        // TearDown.
        std::filesystem::remove_all(_root, ec);
    }

    std::vector<std::string> Lines() {
        std::lock_guard lock(_mutex);
        return _lines;
    }
    // Every log line and crash report, for secrets that must not be there.
    std::string Everything() {
        std::string all;
        for (const auto& line : Lines()) all += line + "\n";
        for (const auto& report : Engine::CrashReport::Reports()) {
            std::ifstream file(report);
            std::stringstream text;
            text << file.rdbuf();
            all += text.str() + "\n";
        }
        return all;
    }
    std::size_t CountLines(const std::string& needle) {
        std::size_t n = 0;
        // Counts lines, not occurrences: a line holding the text twice adds one. The stack part of
        // a line is searched too.
        for (const auto& line : Lines()) n += line.find(needle) != std::string::npos;
        return n;
    }

    std::filesystem::path _root;

private:
    std::mutex _mutex;
    std::vector<std::string> _lines;
    Engine::CallbackToken _token = 0;
};

} // namespace UtilityHttpTestSupport
