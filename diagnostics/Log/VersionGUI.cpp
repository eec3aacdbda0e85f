/*
 * Builds the version text, measures it with a copy of the skin's label style and places it by that
 * size, so a longer version grows to the left.
 */
#include "diagnostics/Log/VersionGUI.h"

#include <string>

#include "engine/GUIStyle.h"
#include "engine/Screen.h"
#include "launcher/PackageConfig/PackageConfigUtil.h"
#include "runtime/Type.h"

namespace ModuleRuntime::Log {

using PackageConfig::PackageConfigUtil;

void VersionGUI::RefreshVersion() {
    // Initialised without a record (an unreadable package file) draws nothing as well,
    // rather than an error in every pass.
    if (!PackageConfigUtil::IsInitialized() || !PackageConfigUtil::PackageConfig()) return;
    const std::string text = "app:" + PackageConfigUtil::GetAppVersion() + " res:" + PackageConfigUtil::GetResVersion();
    // A copy, so the small grey font does not spread to other labels.
    Engine::GUIStyle style = Engine::GUI::skin().label;
    style.fontSize = 12;
    style.normal.textColor = Engine::Color(0.5f, 0.5f, 0.5f, 1);
    style.alignment = Engine::TextAnchor::LowerRight;
    const Engine::Vector2 size = style.CalcSize(text);
    // On a 1280 by 720 screen, text measuring 200 by 15 starts at x 1020 and y 700.
    const Engine::Rect rect(static_cast<float>(Engine::Screen::width()) - size.x - 60,
                            static_cast<float>(Engine::Screen::height()) - size.y - 5, size.x, size.y);
    Engine::GUI::Label(rect, Engine::GUIContent(text), style);
}

} // namespace ModuleRuntime::Log

MR_REGISTER_TYPE(ModuleRuntime::Log::VersionGUI, Engine::MonoBehaviour)
