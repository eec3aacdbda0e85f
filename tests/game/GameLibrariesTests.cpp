// The sample game as the launcher meets it: the built-in content packed by game_content, its
// three libraries loaded through the code loader with the signatures their catalogue
// locations carry, the names the system looks for, and the bootstrap against the
// development game server (a child process).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <google/protobuf/descriptor.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include "core/Modules/ModuleManager.h"
#include "engine/Application.h"
#include "engine/Content/ContentSystem.h"
#include "engine/GameObject.h"
#include "engine/HotUpdate/CodeLoader.h"
#include "engine/HotUpdate/Signature.h"
#include "engine/Player.h"
#include "engine/Resources.h"
#include "launcher/Bridge/BridgeInterfaces.h"
#include "launcher/HotUpdate/HotUpdateContract.h"
#include "net/IServerHandle.h"
#include "net/Proto.h"
#include "runtime/TypeStatics.h"
#include "SystemModuleStandIns.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServerProcess.h"

namespace {

namespace fs = std::filesystem;
using Engine::ContentSystem;
using Engine::TextAsset;
namespace Contract = ResourceUpdater::HotUpdateContract;
namespace HotUpdate = Engine::HotUpdate;

// Opened in binary mode so the bytes come back unchanged. A path that cannot be opened gives an
// empty string, not an error, so callers see a missing file as empty content.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Drives an operation to its end by stepping the player on the calling thread, which lets a test
// use asynchronous calls as if they were blocking. A timeout and a failed operation both leave as
// exceptions, and an operation that finished without a result gives a default T. The handle is not
// released here; that stays with the caller.
template <class T>
T Finish(const Engine::OpHandle<T>& handle) {
    auto state = handle.state();
    // The steady clock is not moved by changes to the system time, so the limit is a real 30
    // seconds.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!state->isDone() && std::chrono::steady_clock::now() < end) Engine::Player::Step();
    if (!state->isDone()) throw std::runtime_error("the operation did not finish in time");
    // The stored exception is thrown on before the result is looked at, so the test reports the
    // operation's own error and not a default value.
    if (state->status == Engine::OpStatus::Failed) std::rethrow_exception(state->error);
    return state->result ? *state->result : T{};
}

// A data root of its own holding what the build put in the player's: the settings (the
// trusted key) and the built-in content.
class GameDataRoot {
public:
    // Builds the private copy first and only then points the application at it, so the data root
    // is complete by the time it becomes current.
    GameDataRoot() {
        // mkdtemp replaces the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/mr-game-XXXXXX";
        if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        dir = pattern;
        // The first parent_path drops the file name and the other three climb directories:
        // /p/Data/a/b/s.json becomes /p, whose Data directory is then copied. Moving the settings
        // file to another depth means changing the number of steps.
        const fs::path player = fs::path(MR_HOT_UPDATE_SETTINGS).parent_path().parent_path().parent_path().parent_path();
        fs::create_directories(dir / "Data");
        fs::copy(player / "Data", dir / "Data", fs::copy_options::recursive);
        Engine::Application::SetDataRoot(dir.string());
        Engine::Resources::Reset();
    }
    ~GameDataRoot() {
        // The error_code form of remove_all does not throw on a file system error. An exception
        // leaving a destructor would end the whole test process.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

// What loading the content's libraries gave, once per process (a library is never unloaded).
struct LoadedGame {
    // Held by pointer because GameDataRoot deletes its directory when destroyed: moving a
    // LoadedGame hands over the pointer, while a by-value member would be copied and the source
    // would delete the directory still in use. As the first member it is also destroyed last,
    // after the libraries.
    std::unique_ptr<GameDataRoot> root;
    std::vector<std::string> metadataKeys;
    // Runs parallel to libraries: index i in both belongs to the same assembly key.
    std::vector<std::string> catalogueSignatures;
    std::vector<HotUpdate::LoadedLibrary> libraries;
};

// The static is built by the first caller and shared by later ones. Each test here calls this
// first, so a single test can be run alone through a filter. If the lambda throws, the static
// stays uninitialised and the next call tries the whole load again.
const LoadedGame& Game() {
    static const LoadedGame game = [] {
        LoadedGame g;
        g.root = std::make_unique<GameDataRoot>();
        Finish(ContentSystem::Initialize());
        auto metadata = Finish(ContentSystem::LoadResourceLocationsAsync(std::string(Contract::StrippedAOTDllLabel)));
        // Starts from an empty registry, because the first test compares its size with the number
        // of blobs this loop adds. A repeat after a failed attempt would otherwise start with
        // leftovers.
        HotUpdate::ResetSupplementaryMetadataForTests();
        for (const auto& location : metadata) {
            g.metadataKeys.push_back(location->PrimaryKey());
            // The handle is kept in a variable because Finish does not release it. Release comes
            // at the end of the pass, once the text has been used.
            auto handle = ContentSystem::LoadAssetAsync<TextAsset>(location->PrimaryKey());
            auto blob = Finish(handle);
            const std::string& text = blob->text();
            // Any code other than OK aborts the whole setup, so no test goes on with only part of
            // the metadata.
            if (HotUpdate::LoadSupplementaryMetadata(HotUpdate::Signature::AsBytes(text),
                                                     HotUpdate::HomologousImageMode::SuperSet) != HotUpdate::LoadImageErrorCode::OK)
                throw std::runtime_error("metadata refused: " + location->PrimaryKey());
            handle.Release();
        }
        // The key list sets the load order, and the first test checks that order by index. The
        // signature travels as text on the asset and is decoded just before the load, while the
        // undecoded text is kept for comparison with the build's file.
        for (auto key : Contract::HotUpdateAssemblyKeys) {
            auto handle = ContentSystem::LoadAssetAsync<TextAsset>(std::string(key));
            auto code = Finish(handle);
            g.catalogueSignatures.push_back(code->signature());
            g.libraries.push_back(
                HotUpdate::CodeLoader::LoadAssembly(code->text(), HotUpdate::Signature::SignatureFromText(code->signature())));
            handle.Release();
        }
        return g;
    }();
    return game;
}

TEST(GameLibraries, LoadInOrderFromTheBuiltInContentWithTheSignaturesOfTheBuild) {
    const auto& game = Game();
    // An ASSERT, because the loop below indexes three entries and must not run on a shorter
    // vector.
    ASSERT_EQ(game.libraries.size(), 3u);
    const char* names[] = {"Config", "Proto", "ProjectRuntime"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(game.libraries[i].simpleName, names[i]);
        // Ed25519 signs deterministically: the content's signature is the build's own.
        std::string built = ReadFile(fs::path(MR_GAME_LIBRARY_DIR) / (std::string(names[i]) + ".so.sig"));
        while (!built.empty() && built.back() == '\n') built.pop_back();
        EXPECT_EQ(game.catalogueSignatures[i], built);
    }
    // The supplementary metadata: every blob of the label, one key not ending ".bytes".
    EXPECT_EQ(game.metadataKeys.size(), 3u);
    // Each blob accepted by the loader must show up as one entry of its own, so a merged or
    // skipped blob changes the count.
    EXPECT_EQ(HotUpdate::LoadedSupplementaryMetadata().size(), game.metadataKeys.size());
    EXPECT_EQ(std::count_if(game.metadataKeys.begin(), game.metadataKeys.end(),
                            [](const std::string& k) { return !k.ends_with(".bytes"); }),
              1);
}

TEST(GameLibraries, RegisterTheNamesTheSystemLooksFor) {
    Game();
    // The nine game rows of the module table, in their assemblies.
    for (const auto& [assembly, implementation] : std::vector<std::pair<std::string, std::string>>{
             {"Config", "Config.ConfigModule"},
             {"ProjectRuntime", "ProjectRuntime.Setting.SettingModule"},
             {"ProjectRuntime", "ProjectRuntime.GameSettings.GameSettingsModule"},
             {"ProjectRuntime", "ProjectRuntime.Effect.EffectManager"},
             {"ProjectRuntime", "ProjectRuntime.StageEffect.StageEffectMgr"},
             {"ProjectRuntime", "ProjectRuntime.Player.PlayerModule"},
             {"ProjectRuntime", "ProjectRuntime.PerforceAction.ActionModule"},
             {"ProjectRuntime", "ProjectRuntime.Guide.GuideModule"},
             {"ProjectRuntime", "ProjectRuntime.Procedure.ProcedureFsm"}}) {
        SCOPED_TRACE(implementation);
        // The lookup needs both the assembly and the full type name, so a type registered under
        // the right name in the wrong assembly fails here.
        const System::Type* type = Contract::FindType(assembly, implementation);
        ASSERT_NE(type, nullptr);
        auto made = type->CreateInstance();
        // The cast gives null when the created object does not implement IModule, so this checks
        // the class behind the name as well as the name.
        EXPECT_NE(std::dynamic_pointer_cast<ModuleRuntime::Modules::IModule>(made), nullptr);
    }

    const System::Type* handle = Contract::FindType("ProjectRuntime", Contract::ServerHandleType);
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<ModuleRuntime::Net::IServerHandle>(handle->CreateInstance()), nullptr);

    const System::Type* receiver = Contract::FindType("ProjectRuntime", Contract::BridgeMessageHandleType);
    ASSERT_NE(receiver, nullptr);
    auto object = Engine::GameObject::Create("BridgeMessageHandle");
    // The receiver is a component, so it is made by adding it to an object and not through
    // CreateInstance as the modules are.
    auto component = object->AddComponent(*receiver);
    EXPECT_NE(dynamic_cast<ModuleRuntime::Bridge::IBridgeMessageHandle*>(component.Get()), nullptr);
    // Destroyed at once and not left for a later frame, so the receiver is gone before the
    // bootstrap test steps the player.
    Engine::Object::DestroyImmediate(object);

    // The command file, as the table reads it, and the table built from it.
    const System::Type* dict = Contract::FindType("Proto", Contract::ProtoDictType);
    ASSERT_NE(dict, nullptr);
    // The field is itself a pointer, so the result has two levels: descriptor is where the field
    // lives and *descriptor is what it holds. The two assertions below check them in that order
    // before the enum lookup uses them.
    const auto* descriptor = System::Reflection::GetStaticValue<const google::protobuf::FileDescriptor*>(
        *dict, Contract::ProtoDescriptorField, System::Reflection::BindingFlags::NonPublic | System::Reflection::BindingFlags::Static);
    ASSERT_NE(descriptor, nullptr);
    ASSERT_NE(*descriptor, nullptr);
    EXPECT_NE((*descriptor)->FindEnumTypeByName("CMD"), nullptr);
    // Each pair is checked in both directions, type to number and number to type. For example,
    // pb_lobby.LoginReq must give 101, and 101 must give back the same descriptor.
    for (const auto& [name, command] : std::vector<std::pair<std::string, std::uint32_t>>{
             {"pb_lobby.LoginReq", 101}, {"pb_lobby.LoginRsp", 102}, {"pb_lobby.ServerTimePush", 201}, {"pb_lobby.ErrorMsg", 1050}}) {
        SCOPED_TRACE(name);
        // The generated pool holds the message types of the generated code present in this
        // process. It keeps one descriptor per message, which is why comparing pointers is enough
        // below.
        const auto* type = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(name);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(ModuleRuntime::Utility::Proto::GetCmd(type), command);
        EXPECT_EQ(ModuleRuntime::Utility::Proto::GetMessageType(command), type);
    }

    EXPECT_NE(Contract::FindType("ProjectRuntime", "ProjectRuntime.Bootstrap.GameBootstrap"), nullptr);
}

TEST(GameLibraries, TheContentCarriesThePackageRecordsAndTheBootstrapScene) {
    Game();
    for (const char* key : {"Assets/PackageInfo/Android.json", "Assets/PackageInfo/AndroidPreTest.json"}) {
        SCOPED_TRACE(key);
        auto handle = ContentSystem::LoadAssetAsync<TextAsset>(key);
        // Parsing copies what it needs into the JSON value, so the record does not depend on the
        // asset once the handle is released. Malformed JSON throws and fails the test.
        auto record = nlohmann::json::parse(Finish(handle)->text());
        EXPECT_EQ(record["platformType"], "Android");
        EXPECT_TRUE(record["appVersion"].is_string());
        handle.Release();
    }
    EXPECT_EQ(Finish(ContentSystem::LoadResourceLocationsAsync("BootsTrap")).size(), 1u);
    EXPECT_EQ(Finish(ContentSystem::LoadResourceLocationsAsync(std::string(Contract::HotUpdateDllLabel))).size(), 3u);
}

TEST(GameBootstrap, BuildsTheTableTalksToTheGameServerAndShutsDownWithItsModules) {
    Game();
    // Port 0 lets the operating system pick a free port, so parallel runs do not collide and the
    // address has to be read from server.url. With a push every 200 ms, many fall within the 30
    // second wait below.
    TestSupport::ServerProcess server(MR_GAME_SERVER_EXE, {"--host", "127.0.0.1", "--port", "0", "--push-interval-ms", "200"});
    const fs::path appInfo = fs::path(Engine::Application::streamingAssetsPath()) / "appInfo.json";
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // file is therefore complete before the bootstrap component is added.
    std::ofstream(appInfo) << nlohmann::json{{"appVersion", "1.0.0"}, {"gameServerUrl", server.url}}.dump();

    // Capture begins before the component is added, so lines logged during its start are included.
    TestSupport::LogCapture log;
    auto has = [&](const std::string& part) {
        for (const auto& line : log.Lines())
            if (line.find(part) != std::string::npos) return true;
        return false;
    };
    const System::Type* bootstrap = Contract::FindType("ProjectRuntime", "ProjectRuntime.Bootstrap.GameBootstrap");
    ASSERT_NE(bootstrap, nullptr);
    // System modules this tree does not build yet are stood in for (named in the log).
    auto order = GameTests::AssemblyOrderWithStandIns();
    // The first two entries are the game's assemblies and the last is the system's, so only what
    // lies between is printed. With five entries the indices are 2 and 3; with three entries
    // nothing is printed.
    for (std::size_t i = 2; i + 1 < order.size(); ++i) std::printf("stand-in for %s\n", order[i].c_str());
    // The order has to be in place before AddComponent brings the bootstrap to life.
    ModuleRuntime::Modules::ModuleManager::SetAssemblyOrderForTests(order);
    auto object = Engine::GameObject::Create("GameBootstrap");
    object->AddComponent(*bootstrap);

    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits for a login reply and a server push, the two signs that need the other process. A
    // timeout only ends the loop; the expectations below then fail and print the log.
    while (!(has("[GameBootstrap] reply pb_lobby.LoginRsp") && has("[GameBootstrap] push pb_lobby.ServerTimePush")) &&
           std::chrono::steady_clock::now() < end) {
        Engine::Player::Step();
        // The short sleep leaves time for the server process and keeps the loop from spinning at
        // full speed.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // 19 is the nine game modules checked in RegisterTheNamesTheSystemLooksFor plus the ten system
    // rows of SystemModuleRows. Adding a module to either side changes this number.
    EXPECT_TRUE(has("[GameBootstrap] 19 modules driven")) << log.All();
    EXPECT_TRUE(has("Welcome, Sample Player")) << log.All();
    EXPECT_TRUE(has("[GameBootstrap] push pb_lobby.ServerTimePush")) << log.All();
    EXPECT_TRUE(has("Bridge -> U2P_EngineReady")) << "the host hears the engine is ready";
    EXPECT_TRUE(has("[BridgeMessageHandle] Init")) << "the game's receiver joined the bridge";
    EXPECT_TRUE(has("[ConfigModule] Init"));
    EXPECT_TRUE(has("[ProcedureFsm] Init"));

    ModuleRuntime::Modules::ModuleManager::Shutdown(ModuleRuntime::Modules::ShutdownType::Clear);
    // A few frames after the shutdown give work put off to later frames the chance to run before
    // the log is read.
    for (int i = 0; i < 20; ++i) Engine::Player::Step();
    EXPECT_TRUE(has("[ConfigModule] Shutdown")) << log.All();
    EXPECT_TRUE(has("[ProcedureFsm] Shutdown"));
}

} // namespace
