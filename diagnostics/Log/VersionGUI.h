#pragma once
// The version label: "app:<version> res:<resource version>" of the package record in the
// lower right corner, drawn in every GUI pass once the package configuration is read.

#include <memory>

#include "engine/Component.h"
#include "engine/Gui/GUI.h"

namespace ModuleRuntime::Log {

class VersionGUI : public Engine::MonoBehaviour, public Engine::GuiCallback {
public:
    VersionGUI() = default;
    VersionGUI(const VersionGUI& other) : Engine::MonoBehaviour(other), Engine::GuiCallback(other) {}

    void OnGUI() override { RefreshVersion(); }

    // Draws the label; nothing until the package configuration is initialised with a record.
    static void RefreshVersion();

    std::unique_ptr<Engine::Component> Clone() const override { return std::make_unique<VersionGUI>(*this); }
};

} // namespace ModuleRuntime::Log
