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
#include "tests/support/LogCapture.h"
#include "engine/Player.h"

namespace DiagnosticsTests {

using TestSupport::LogCapture;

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
        Engine::Application::Reset();  // the data root and the play state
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
