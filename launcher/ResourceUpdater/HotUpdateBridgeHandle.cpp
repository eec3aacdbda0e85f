/*
 * Keeps the host's skip message as two flags: whether a message has arrived, and whether the
 * latest one asked to skip.
 */
#include "launcher/ResourceUpdater/HotUpdateBridgeHandle.h"

#include "core/Log/CommonLog.h"
#include "engine/HostMessages.h"
#include "engine/Math.h"
#include "runtime/Format.h"
#include "runtime/Type.h"

namespace ResourceUpdater {

void HotUpdateBridgeHandle::P2U_SkipHotUpdate(int shouldSkip) {
    // Set for any value, so a 0 still shows that the host has answered.
    _bridgeInited = true;
    _skipHotUpdate = shouldSkip == 1;
    ModuleRuntime::Log::CommonLog::Log(System::String::Format("received skip hot update: {0}", shouldSkip),
                                       Engine::Color::magenta());
}

void HotUpdateBridgeHandle::RegisterHostMessages() {
    Engine::HostMessages::Register<HotUpdateBridgeHandle>("P2U_SkipHotUpdate", &HotUpdateBridgeHandle::P2U_SkipHotUpdate);
}

} // namespace ResourceUpdater

MR_REGISTER_TYPE(ResourceUpdater::HotUpdateBridgeHandle, Engine::MonoBehaviour)
