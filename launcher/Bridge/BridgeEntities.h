#pragma once
// The bridge entities, one per platform. The base only logs the game's messages and answers
// the queries from the screen; the web entities ask the hosting page (engine/HostPage.h),
// and the React one also passes each message to it.

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/Java.h"
#include "launcher/Bridge/BridgeInterfaces.h"

namespace ModuleRuntime::Bridge {

class BaseBridgeEntity : public virtual IBridgeEntity {
public:
    static constexpr std::string_view BRIDGE_OBJ_NAME = "BridgeMessageHandle";

    ~BaseBridgeEntity() override = default;

    // The receiver on the object "BridgeMessageHandle"; null before the first Init, or once
    // that component is gone.
    IBridgeMessageHandle* bridgeMessageHandle() const noexcept {
        return _handleComponent ? _bridgeMessageHandle : nullptr;
    }
    // The object Init created (null before).
    Engine::Ref<Engine::GameObject> bridgeObject() const { return _bridgeObject; }

    // First call: creates "BridgeMessageHandle" with the receiver of the "ProjectRuntime"
    // assembly, then the receiver's Init and InitBridgeEnv. Later calls reuse the receiver.
    // InvalidOperationException "Cannot find assembly for ProjectRuntime." without that
    // assembly (no object is made); "Bridge -> Framework prefab doesnot contain
    // BridgeMessageHandle on obj=BridgeMessageHandle" when the component is no receiver
    // (the object stays). The name is the short name of the receiver type.
    void Init() override;
    virtual void InitBridgeEnv() {}
    void Clear() override;

    void U2P_EngineReady() override;
    void U2P_GameEnd() override;
    void U2P_Back2React() override;
    void U2P_Back2React(Back2ReactErrorCode errorCode, const std::string& message) override;
    void U2P_GameStateReady() override;
    // (width, height): the screen's size in pixels.
    virtual std::pair<int, int> U2P_GetCurrentFBOSize();
    virtual float U2P_GetDevicePixelRatio();
    virtual float U2P_GetOverrideDevicePixelRatio();
    virtual void U2P_SetOverrideDevicePixelRatio(float targetDevicePixelRatio);

protected:
    BaseBridgeEntity() = default;

private:
    Engine::Ref<Engine::GameObject> _bridgeObject;
    Engine::Ref<Engine::Component> _handleComponent;
    IBridgeMessageHandle* _bridgeMessageHandle = nullptr;
};

class BridgeEditor final : public BaseBridgeEntity {};
class BridgeWindows final : public BaseBridgeEntity {};
class BridgeIphone final : public BaseBridgeEntity {};
class BridgeDefault final : public BaseBridgeEntity {};

class BridgeAndroid final : public BaseBridgeEntity {
public:
    // The engine's current activity, taken on first use and kept (null without one).
    static std::shared_ptr<Engine::Java::JavaObject> currentActivity();
    static void ResetForTests();
};

// The web build: the queries go to the hosting page. The page's GetCurrentFBOSize answers
// one integer, width x 65536 + height (each 0..65535).
class BaseBridgeWebGL : public BaseBridgeEntity {
public:
    void InitBridgeEnv() override {}
    std::pair<int, int> U2P_GetCurrentFBOSize() override;
    float U2P_GetDevicePixelRatio() override;
    float U2P_GetOverrideDevicePixelRatio() override;
    void U2P_SetOverrideDevicePixelRatio(float targetDevicePixelRatio) override;
    static void ResetKeyboard() {}

    // The page's packed size split into (width, height).
    static std::pair<int, int> UnpackFBOSize(int packed) noexcept;

protected:
    BaseBridgeWebGL() = default;
};

class BridgeWebGL final : public BaseBridgeWebGL {};

// Each message is logged as the base does, then handed to the page.
class BridgeWebGLReact final : public BaseBridgeWebGL {
public:
    void U2P_EngineReady() override;
    void U2P_GameEnd() override;
    void U2P_Back2React() override;
    void U2P_Back2React(Back2ReactErrorCode errorCode, const std::string& message) override;
    void U2P_GameStateReady() override;
};

} // namespace ModuleRuntime::Bridge
