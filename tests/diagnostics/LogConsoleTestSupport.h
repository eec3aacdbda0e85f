/*
 * Puts the engine, the console, the debug menu and the process time zone into a known state before
 * each test and undoes that afterwards. SetUp runs the base fixture first because the data root is
 * its scratch folder, and TearDown runs it last because it removes that folder. The drawing
 * helpers look at the last GUI pass, so a frame has to be stepped between a change and a check of
 * what it draws.
 */
#pragma once
// Shared by the console and debug-menu tests: a clean engine with its own preferences store,
// a 1280 x 720 screen (GUI ratio 1), the local clock fixed at 9:05:07 (TZ=UTC) and helpers
// over what the last GUI pass drew.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/Log/CommonLog.h"
#include "diagnostics/DebugMenu/DebugMenuManager.h"
#include "diagnostics/Log/LogConsole.h"
#include "engine/Application.h"
#include "engine/Gui/GUI.h"
#include "engine/Input.h"
#include "engine/Player.h"
#include "engine/PlayerPrefs.h"
#include "engine/Screen.h"
#include "runtime/DateTime.h"
#include "tests/diagnostics/DiagnosticsTestSupport.h"

namespace DiagnosticsTests {

inline std::int64_t FixedNineOhFive() {
    return System::DateTime(2026, 3, 4, 9, 5, 7, System::DateTimeKind::Utc).Ticks();
}

class GuiFixture : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // The value is copied because setenv may invalidate the pointer from getenv. An unset TZ
        // leaves _savedTz empty, which tells TearDown to unset it again.
        if (const char* tz = std::getenv("TZ")) _savedTz = tz;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        System::DateTime::SetUtcNowSource(&FixedNineOhFive);
        Engine::Application::SetDataRoot(root.string());
        Engine::PlayerPrefs::Reopen();
        Engine::Screen::SetSize(1280, 720);
        Engine::Input::Reset();
        Engine::GuiHost::ResetForTests();
        ModuleRuntime::Log::CommonLog::Reset();
        ModuleRuntime::DebugMenu::DebugMenuManager::ResetForTests();
        ModuleRuntime::Log::LogConsole::ResetForTests();
    }
    void TearDown() override {
        ModuleRuntime::DebugMenu::DebugMenuManager::ResetForTests();
        ModuleRuntime::Log::LogConsole::ResetForTests();
        Engine::Player::ResetForTests();
        Engine::GuiHost::ResetForTests();
        Engine::Input::Reset();
        Engine::Screen::Reset();
        Engine::PlayerPrefs::Reopen();
        ModuleRuntime::Log::CommonLog::Reset();
        System::DateTime::SetUtcNowSource(nullptr);
        if (_savedTz) ::setenv("TZ", _savedTz->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
        EngineFixture::TearDown();
    }

    static void Frame() { Engine::Player::Step(); }
    static void Frames(int n) { Engine::Player::RunFrames(n); }
    // The click takes effect in the frame stepped after it, so callers can check the new state at
    // once.
    static void ClickAndFrame(const std::string& label) {
        Engine::GuiHost::ClickLabel(label);
        Frame();
    }

    static const std::vector<Engine::GuiDrawCommand>& Drawn() { return Engine::GuiHost::LastPass(); }
    // Returns copies, which stay valid when a later frame replaces the pass that Drawn() refers
    // to.
    static std::vector<Engine::GuiDrawCommand> DrawnOf(Engine::GuiDrawKind kind) {
        std::vector<Engine::GuiDrawCommand> out;
        for (const auto& c : Drawn())
            if (c.kind == kind) out.push_back(c);
        return out;
    }
    // Needs the exact text and gives the first match in draw order, or nullopt if nothing matches.
    static std::optional<Engine::GuiDrawCommand> FindDrawn(const std::string& text) {
        for (const auto& c : Drawn())
            if (c.text == text) return c;
        return std::nullopt;
    }

private:
    std::optional<std::string> _savedTz;
};

} // namespace DiagnosticsTests
