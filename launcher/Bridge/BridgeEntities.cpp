/*
 * Connects the game with its host in both directions. Init finds or creates the component that
 * receives host messages, and the outgoing messages are logged here and, in the React web entity,
 * also sent to the page. Size and pixel ratio come from the screen and fixed values in the base,
 * and from page calls on the web. Init must come before Clear can reach a receiver; without one
 * Clear does nothing.
 */
#include "launcher/Bridge/BridgeEntities.h"

#include <optional>

#include "core/Log/CommonLog.h"
#include "engine/AndroidActivity.h"
#include "engine/Application.h"
#include "engine/HostPage.h"
#include "engine/Screen.h"
#include "engine/Time.h"
#include "launcher/HotUpdate/HotUpdateContract.h"
#include "runtime/Exception.h"
#include "runtime/Format.h"
#include "runtime/Type.h"

namespace ModuleRuntime::Bridge {

using Log::CommonLog;
namespace HotUpdate = ResourceUpdater::HotUpdateContract;

namespace {

const Engine::Color BridgeLogColor(1.0f, 0.92156863f, 0.015686275f, 1.0f);

// The format must use {0}, which is filled with the engine time.
void BridgeLog(std::string_view format) {
    CommonLog::Log(System::String::Format(format, Engine::Time::time()), BridgeLogColor);
}

void LogBack2React(Back2ReactErrorCode errorCode, const std::string& message) {
    CommonLog::Log(System::String::Format("Bridge -> U2P_Back2React, code={0}, message={1}, time={2}",
                                          System::Enum::ToString(errorCode), message,
                                          Engine::Time::time()),
                   BridgeLogColor);
}

} // namespace

void BaseBridgeEntity::Init() {
    // A receiver that is still alive is initialised again in place. If its component is gone, the
    // getter gives null and a new object is built below.
    if (IBridgeMessageHandle* handle = bridgeMessageHandle()) {
        handle->Init();
        InitBridgeEnv();
        return;
    }
    const System::Assembly& assembly = HotUpdate::FindAssembly(HotUpdate::ProjectRuntimeAssembly);
    const System::Type* type = assembly.GetType(HotUpdate::BridgeMessageHandleType);
    auto object = Engine::GameObject::Create(std::string(BRIDGE_OBJ_NAME));
    // Kept before the type is checked, so bridgeObject() returns the new object even when Init
    // then throws.
    _bridgeObject = object;
    if (!type) throw System::ArgumentNullException("componentType");
    Engine::Ref<Engine::Component> component = object->AddComponent(*type);
    _handleComponent = component;
    // The interface pointer is a second view of the component and owns nothing. It is used only
    // while _handleComponent is set, which the getter checks.
    _bridgeMessageHandle = component ? dynamic_cast<IBridgeMessageHandle*>(component.Get()) : nullptr;
    // A component of the wrong kind is forgotten, so the check below fails and the exception is
    // reached.
    if (!_bridgeMessageHandle) _handleComponent.Reset();
    if (!Engine::Application::isEditor()) Engine::Object::DontDestroyOnLoad(object);
    if (IBridgeMessageHandle* handle = bridgeMessageHandle()) {
        handle->Init();
        InitBridgeEnv();
        return;
    }
    throw System::InvalidOperationException(
        System::String::Format("Bridge -> Framework prefab doesnot contain {0}", type->Name()) + " on obj=" +
        std::string(BRIDGE_OBJ_NAME));
}

void BaseBridgeEntity::Clear() {
    // The object and its component stay, so a later Init finds the same receiver.
    if (IBridgeMessageHandle* handle = bridgeMessageHandle()) handle->Clear();
}

void BaseBridgeEntity::U2P_EngineReady() { BridgeLog("Bridge -> U2P_EngineReady, time={0}"); }
void BaseBridgeEntity::U2P_GameEnd() { BridgeLog("Bridge -> U2P_GameEnd, time={0}"); }
void BaseBridgeEntity::U2P_Back2React() { BridgeLog("Bridge -> U2P_Back2React, time={0}"); }
void BaseBridgeEntity::U2P_Back2React(Back2ReactErrorCode errorCode, const std::string& message) {
    LogBack2React(errorCode, message);
}
void BaseBridgeEntity::U2P_GameStateReady() { BridgeLog("Bridge -> U2P_GameStateReady, time={0}"); }

std::pair<int, int> BaseBridgeEntity::U2P_GetCurrentFBOSize() {
    return {Engine::Screen::width(), Engine::Screen::height()};
}
// The ratio is fixed at 1 here and the setter ignores its value, so both getters keep answering 1.
float BaseBridgeEntity::U2P_GetDevicePixelRatio() { return 1.0f; }
float BaseBridgeEntity::U2P_GetOverrideDevicePixelRatio() { return 1.0f; }
void BaseBridgeEntity::U2P_SetOverrideDevicePixelRatio(float) {}

// ---- Android ----

namespace {
// Two levels of empty: an unset slot means the engine was not asked yet, while a null pointer
// inside means it was asked and had no activity. The null answer is therefore kept too, and the
// engine is not asked again until the slot is reset.
std::optional<std::shared_ptr<Engine::Java::JavaObject>>& AndroidActivitySlot() {
    static std::optional<std::shared_ptr<Engine::Java::JavaObject>> slot;
    return slot;
}
} // namespace

std::shared_ptr<Engine::Java::JavaObject> BridgeAndroid::currentActivity() {
    auto& slot = AndroidActivitySlot();
    if (!slot) slot = Engine::Android::CurrentActivity();
    return *slot;
}

void BridgeAndroid::ResetForTests() { AndroidActivitySlot().reset(); }

// ---- Web ----

std::pair<int, int> BaseBridgeWebGL::UnpackFBOSize(int packed) noexcept {
    // Unsigned bits keep large widths right: from 32768 up the packed int is negative, and a
    // signed shift would carry the sign into the width. For 1920 x 1080 the page sends 125830200;
    // the high half gives 1920 and the low half 1080.
    const auto bits = static_cast<std::uint32_t>(packed);
    return {static_cast<int>(bits >> 16), static_cast<int>(bits & 0xFFFFu)};
}

std::pair<int, int> BaseBridgeWebGL::U2P_GetCurrentFBOSize() {
    return UnpackFBOSize(Engine::HostPage::Call<int>("GetCurrentFBOSize"));
}
float BaseBridgeWebGL::U2P_GetDevicePixelRatio() { return Engine::HostPage::Call<float>("GetDevicePixelRatio"); }
float BaseBridgeWebGL::U2P_GetOverrideDevicePixelRatio() {
    return Engine::HostPage::Call<float>("GetOverrideDevicePixelRatio");
}
void BaseBridgeWebGL::U2P_SetOverrideDevicePixelRatio(float targetDevicePixelRatio) {
    Engine::HostPage::Call("SetOverrideDevicePixelRatio", targetDevicePixelRatio);
}

void BridgeWebGLReact::U2P_EngineReady() {
    // The qualified call runs the inherited logging, so the log line is written before the page is
    // told. The other messages keep the same order.
    BaseBridgeWebGL::U2P_EngineReady();
    Engine::HostPage::Call("EngineReady");
}
void BridgeWebGLReact::U2P_GameEnd() {
    BaseBridgeWebGL::U2P_GameEnd();
    Engine::HostPage::Call("GameEnd");
}
void BridgeWebGLReact::U2P_Back2React() {
    BaseBridgeWebGL::U2P_Back2React();
    Engine::HostPage::Call("BackToReact");
}
void BridgeWebGLReact::U2P_Back2React(Back2ReactErrorCode errorCode, const std::string& message) {
    BaseBridgeWebGL::U2P_Back2React(errorCode, message);
    // The page gets the code as its number, for example 2 for InitialWebSocket, so the enum's
    // values are part of the contract with the page.
    Engine::HostPage::Call("BackToReactWithError", static_cast<int>(errorCode), message);
}
void BridgeWebGLReact::U2P_GameStateReady() {
    BaseBridgeWebGL::U2P_GameStateReady();
    Engine::HostPage::Call("GameStateReady");
}

} // namespace ModuleRuntime::Bridge

MR_REGISTER_INTERFACE(ModuleRuntime::Bridge::IBridgeReceiver)
MR_REGISTER_INTERFACE(ModuleRuntime::Bridge::IBridgeMessageHandle, ModuleRuntime::Bridge::IBridgeReceiver)
