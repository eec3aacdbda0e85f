#pragma once
// The base of the sample game's modules: each one writes a line when the table initialises
// and when it shuts down, so a run's log shows every game module driven.

#include <string>

#include "core/Log/CommonLog.h"
#include "core/Modules/ModuleBase.h"

namespace SampleGame {

class SampleModule : public ModuleRuntime::Modules::ModuleBase {
public:
    // Frames this module was updated in.
    int UpdatedFrames() const noexcept { return _frames; }

protected:
    explicit SampleModule(std::string name) : _name(std::move(name)) {}

    void OnInit() override { ModuleRuntime::Log::CommonLog::Log("[" + _name + "] Init"); }
    void OnClear() override { ModuleRuntime::Log::CommonLog::Log("[" + _name + "] Shutdown"); }
    void OnUpdate(float elapseSeconds, float realElapseSeconds) override {
        ++_frames;
        ModuleBase::OnUpdate(elapseSeconds, realElapseSeconds);
    }

private:
    std::string _name;
    int _frames = 0;
};

} // namespace SampleGame
