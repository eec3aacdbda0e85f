#pragma once
// Shared by the diagnostics tests: a clean engine per test, the log lines it writes, and a
// scratch folder removed afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/Player.h"

namespace DiagnosticsTests {

class LogCapture {
public:
    LogCapture() {
        _token = Engine::Application::logMessageReceivedThreaded().Subscribe(
            [this](const std::string& condition, const std::string&, Engine::LogType type) {
                std::lock_guard lock(_mutex);
                _lines.push_back(condition);
                _types.push_back(type);
            });
    }
    ~LogCapture() { Engine::Application::logMessageReceivedThreaded().Unsubscribe(_token); }
    std::vector<std::string> Lines() const {
        std::lock_guard lock(_mutex);
        return _lines;
    }
    std::vector<Engine::LogType> Types() const {
        std::lock_guard lock(_mutex);
        return _types;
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

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Player::ResetForTests();
        std::random_device rd;
        root = std::filesystem::temp_directory_path() /
               ("mr_diag_" + std::to_string(::getpid()) + "_" + std::to_string(rd()));
        std::filesystem::create_directories(root);
    }
    void TearDown() override {
        Engine::Player::ResetForTests();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    std::string P(const std::string& rel) const { return (root / rel).string(); }
    void Write(const std::string& rel, const std::string& content) const {
        auto p = root / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }
    static std::string Read(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path root;
};

} // namespace DiagnosticsTests
