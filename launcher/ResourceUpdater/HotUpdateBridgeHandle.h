#pragma once
// The launcher's receiver of the host's P2U_SkipHotUpdate, on the first scene's object
// "BridgeMessageHandle".

#include "engine/Component.h"

namespace ResourceUpdater {

class HotUpdateBridgeHandle : public Engine::MonoBehaviour {
public:
    static constexpr const char* ObjectName = "BridgeMessageHandle";

    bool BridgeInited() const noexcept { return _bridgeInited; }
    bool SkipHotUpdate() const noexcept { return _skipHotUpdate; }

    // The host's message: skip hot update when the value is 1.
    void P2U_SkipHotUpdate(int shouldSkip);

    // Lets the host reach P2U_SkipHotUpdate (a repeat call changes nothing).
    static void RegisterHostMessages();

    std::unique_ptr<Engine::Component> Clone() const override { return std::make_unique<HotUpdateBridgeHandle>(*this); }

private:
    bool _bridgeInited = false;
    bool _skipHotUpdate = false;
};

} // namespace ResourceUpdater
