// "ProjectRuntime.Bootstrap.GameBootstrap": the component of the "BootsTrap" scene that starts
// the game. It builds the module table and starts driving it, tells the host the engine is
// ready, then connects to the game server through the server module, sends one request and
// logs the reply (and every push that follows).
//
// The game server's address is the "gameServerUrl" field of the packaged appInfo.json
// (streaming assets); without one the game runs offline.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>
#include <nlohmann/json.hpp>

#include "core/Log/CommonLog.h"
#include "core/Modules/ModuleManager.h"
#include "core/Root/RootComponent.h"
#include "engine/Application.h"
#include "engine/Component.h"
#include "engine/GameObject.h"
#include "launcher/Bridge/BridgeInterfaces.h"
#include "net/IServerModule.h"
#include "runtime/Exception.h"
#include "runtime/Task.h"
#include "runtime/Type.h"

namespace ProjectRuntime::Bootstrap {

using ModuleRuntime::Log::CommonLog;
using ModuleRuntime::Modules::ModuleManager;
using System::Threading::Tasks::Task;

namespace {

// Passed to ConnectAsync in milliseconds, so a connection attempt may take 5 seconds.
constexpr int ConnectTimeoutMilli = 5000;

// Gives an empty string for a missing file, broken JSON, a root that is not an object, or a field
// that is absent or not a string. Start treats all of these alike, as offline play.
std::string GameServerUrl() {
    std::ifstream in(Engine::Application::streamingAssetsPath() + "/appInfo.json", std::ios::binary);
    if (!in) return {};
    // The last argument turns parse exceptions off: bad JSON comes back as a discarded value,
    // which the is_object test below rejects.
    auto info = nlohmann::json::parse(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), nullptr, false);
    if (!info.is_object()) return {};
    auto it = info.find("gameServerUrl");
    return it != info.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The request, made through the generated pool: the "Proto" assembly is a library of its own.
std::shared_ptr<google::protobuf::Message> MakeLoginRequest() {
    // The lookup finds the type only once the library holding the generated message has been
    // loaded and has registered its descriptors.
    const auto* descriptor = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName("pb_lobby.LoginReq");
    if (!descriptor) throw System::InvalidOperationException("The Proto assembly has no pb_lobby.LoginReq.");
    const auto* prototype = google::protobuf::MessageFactory::generated_factory()->GetPrototype(descriptor);
    // The prototype stays with the factory; New() makes a separate message that the caller owns,
    // here through the shared pointer.
    std::shared_ptr<google::protobuf::Message> message(prototype->New());
    const auto* reflection = message->GetReflection();
    // Fields are found by name at run time, so renaming one in the proto file breaks this without
    // a compile error.
    reflection->SetString(message.get(), descriptor->FindFieldByName("playerName"), "Sample Player");
    reflection->SetString(message.get(), descriptor->FindFieldByName("clientVersion"), Engine::Application::version());
    return message;
}

// Reads four bytes as a little-endian number: 01 02 00 00 gives 1 + 2 * 256 = 513. There is no
// bounds check, so the caller must make sure that at + 4 does not pass the end of the frame.
std::uint32_t ReadU32(const ModuleRuntime::Net::Bytes& frame, std::size_t at) {
    return static_cast<std::uint32_t>(frame[at]) | static_cast<std::uint32_t>(frame[at + 1]) << 8 |
           static_cast<std::uint32_t>(frame[at + 2]) << 16 | static_cast<std::uint32_t>(frame[at + 3]) << 24;
}

// Both parameters are taken by value: the coroutine runs on after Start has returned and needs its
// own copies across each co_await.
Task<> TalkToServer(std::shared_ptr<ModuleRuntime::Net::IServerModule> server, std::string url) {
    CommonLog::Log("[GameBootstrap] connecting to " + url);
    bool connected = co_await server->ConnectAsync(url, std::nullopt, ConnectTimeoutMilli);
    if (!connected) {
        CommonLog::Error("[GameBootstrap] cannot reach the game server " + url);
        co_return;
    }
    // Pushes come with param 0; replies are matched by the request layer.
    std::weak_ptr<ModuleRuntime::Net::IServerModule> weak = server;
    // The handler holds the module weakly, since a shared pointer stored inside the module's own
    // handler would keep the module alive. It is registered before the request goes out, so pushes
    // that arrive during the wait are logged too.
    server->RegisterMessageHandle([weak](const ModuleRuntime::Net::Bytes& frame) {
        auto module = weak.lock();
        // The length test must come first: the reads touch bytes 1 to 8, the message number at 1
        // and the param at 5.
        if (!module || frame.size() < 13 || ReadU32(frame, 5) != 0) return;
        // A number with no known type is logged as the bare number.
        const auto* type = module->GetMessageType(ReadU32(frame, 1));
        CommonLog::Log("[GameBootstrap] push " + (type ? type->full_name() : std::to_string(ReadU32(frame, 1))));
    });
    auto request = MakeLoginRequest();
    auto result = co_await server->Request<google::protobuf::Message>(request);
    if (result.second || !result.first) {
        CommonLog::Error("[GameBootstrap] the login request failed");
        co_return;
    }
    CommonLog::Log("[GameBootstrap] reply " + result.first->GetDescriptor()->full_name() + " { " +
                   result.first->ShortDebugString() + " }");
}

} // namespace

class GameBootstrap : public Engine::MonoBehaviour {
public:
    std::unique_ptr<Engine::Component> Clone() const override { return std::make_unique<GameBootstrap>(*this); }

protected:
    void Start() override {
        CommonLog::Log("[GameBootstrap] building the module table");
        try {
            // This must succeed before the root component is added; on failure Start returns and
            // no module is updated.
            ModuleManager::StartInitModules();
        } catch (const std::exception& e) {
            CommonLog::Error(std::string("[GameBootstrap] the module table failed: ") + e.what());
            return;
        }
        auto root = gameObject()->AddComponent<ModuleRuntime::Root::RootComponent>();
        root->StartModuleUpdate();
        CommonLog::Log("[GameBootstrap] " + std::to_string(ModuleManager::Count()) + " modules driven");

        // Sent before the server address is looked at, so the host hears of it in offline play
        // too.
        if (auto bridge = ModuleManager::GetModule<ModuleRuntime::Bridge::IBridgeModule>())
            if (auto entity = bridge->workerEntity()) entity->U2P_EngineReady();

        std::string url = GameServerUrl();
        if (url.empty()) {
            CommonLog::Warning("[GameBootstrap] appInfo.json names no gameServerUrl: playing offline");
            return;
        }
        auto server = ModuleManager::GetModule<ModuleRuntime::Net::IServerModule>();
        if (!server) return;
        // Start does not wait for the conversation; Forget lets the task run on by itself.
        TalkToServer(std::move(server), std::move(url)).Forget();
    }
};

} // namespace ProjectRuntime::Bootstrap

MR_REGISTER_TYPE(ProjectRuntime::Bootstrap::GameBootstrap, Engine::MonoBehaviour)
