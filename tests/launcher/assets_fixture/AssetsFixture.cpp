#include "AssetsFixture.h"

#include "engine/Scene.h"
#include "runtime/Type.h"

namespace AssetsTests {

namespace {

// One bundle per asset: every load fetches its own bundle from the server.
constexpr const char* Manifest = R"({
  "id": "main", "remoteCatalogue": "catalogue_main",
  "bundles": [
    {"id": "hero", "remote": true, "assets": [{"file": "hero.json", "keys": ["Hero"], "provider": "Template"}]},
    {"id": "tree", "remote": true, "assets": [{"file": "tree.json", "keys": ["Tree"], "provider": "Template"}]},
    {"id": "broken", "remote": true, "assets": [{"file": "broken.json", "keys": ["Broken"], "provider": "Template"}]},
    {"id": "icon", "remote": true, "assets": [{"file": "icon.json", "keys": ["Icon"], "provider": "Sprite"}]},
    {"id": "coin", "remote": true, "assets": [{"file": "coin.json", "keys": ["Coin"], "provider": "Sprite"}]},
    {"id": "bad_sprite", "remote": true, "assets": [{"file": "bad_sprite.json", "keys": ["BadSprite"], "provider": "Sprite"}]},
    {"id": "unlit", "remote": true, "assets": [{"file": "unlit.json", "keys": ["Unlit"], "provider": "Shader"}]},
    {"id": "glass", "remote": true, "assets": [{"file": "glass.json", "keys": ["Glass"], "provider": "Material"}]},
    {"id": "settings", "remote": true, "assets": [
      {"file": "settings.json", "keys": ["ResourceAddressSettings"], "provider": "DataAsset",
       "type": "ModuleRuntime.Assets.ResourceAddressSettings"}]}
  ]})";

// Launch: Hero under two keys and Tree (unsorted) as templates, Icon, Unlit. Battle: Coin.
constexpr const char* Settings = R"({
  "prefabs": {"m_keys": [1], "m_values": [{"listData": [{"rootAddress": "Prefabs", "defines": [
      {"address": "Hero", "orderLayer": 2, "genOrderWay": 2},
      {"useOverrideKey": true, "overrideKey": "HeroAlias", "address": "Hero", "orderLayer": 2, "genOrderWay": 2},
      {"address": "Tree", "orderLayer": 9}]}]}]},
  "sprites": {"m_keys": [1, 2], "m_values": [{"listData": [{"defines": [{"address": "Icon"}]}]},
                                             {"listData": [{"defines": [{"address": "Coin"}]}]}]},
  "shaders": {"m_keys": [1], "m_values": [{"listData": [{"defines": [{"address": "Unlit"}]}]}]}
})";

} // namespace

// The order matters: a private data root and clean global state first, then the build, then the
// server, and the content system last because it reads what the earlier steps produced.
void AssetsFixture::SetUp() {
    static int counter = 0;
    // The process id separates test programs running at once and the counter separates tests
    // within one, so no two share a directory.
    base = fs::temp_directory_path() / ("mr-assets-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    fs::remove_all(base);
    fs::create_directories(base / "source");
    // Saved before it is replaced, since tear-down has to hand the old root back to whatever runs
    // next in this process.
    previousRoot = Engine::Application::DataRoot();
    Engine::Application::SetDataRoot((base / "data").string());
    Engine::ContentSystem::ResetForTests();
    Engine::WebRequest::ResetForTests();
    Engine::Player::ResetForTests();
    Engine::Shader::ResetForTests();
    Engine::SortingLayer::SetLayers(
        {"Scene", "Building", "Actor", "Other", "Particle", "HUDBase", "HUD", "HUDTop", "Overlay"});
    ModuleRuntime::Assets::AssetsManager::ResetForTests();
    ModuleRuntime::Modules::ModuleManager::ResetForTests();
    // The worker is a static shared by every recording bridge, so a new one is made per test to
    // start with an empty record.
    RecordingBridgeModule::worker = std::make_shared<RecordingWorker>();

    // Hero has an inactive child with the same component, so tests can tell active objects from
    // inactive ones within one template.
    Write("hero.json", R"({"name": "Hero", "components": [{"type": "AssetsTests.Body"}],
                           "children": [{"name": "Weapon", "active": false, "components": [{"type": "AssetsTests.Body"}]}]})");
    Write("tree.json", R"({"name": "Tree", "components": [{"type": "AssetsTests.Body"}]})");
    // Names a component type that is not registered, for tests of a bundle that downloads well and
    // fails afterwards.
    Write("broken.json", R"({"name": "Broken", "components": [{"type": "AssetsTests.NoSuchComponent"}]})");
    Write("icon.json", R"({"width": 8, "height": 4, "pivot": [0, 1]})");
    // The rectangle starts at 1,1 and is 2 by 2, so it ends at 3,3 inside the 4 by 4 image.
    Write("coin.json", R"({"width": 4, "height": 4, "rect": [1, 1, 2, 2]})");
    // Same image size, but 3 + 2 = 5 runs past the edge at 4, which makes this sprite invalid.
    Write("bad_sprite.json", R"({"width": 4, "height": 4, "rect": [3, 3, 2, 2]})");
    Write("unlit.json", R"({"name": "Game/Unlit"})");
    // The material refers to the shader by the name inside unlit.json, not by its file name or its
    // key "Unlit".
    Write("glass.json", R"({"shader": "Game/Unlit", "enableInstancing": true})");
    Write("settings.json", Settings);
    std::ofstream(base / "manifest.json", std::ios::trunc) << Manifest;
    auto result = ContentBuild::Build(base / "manifest.json", base / "source", base / "out");
    fs::path streaming = Engine::Application::streamingAssetsPath();
    // Only "aa" is removed before copying, so content of an earlier build cannot mix with this one
    // while other streaming files stay.
    fs::remove_all(streaming / "aa");
    fs::create_directories(streaming);
    fs::copy(base / "out" / "streaming", streaming, fs::copy_options::recursive | fs::copy_options::overwrite_existing);

    server = std::make_unique<ContentServer::Server>(base / "out" / "remote");
    server->Start();
    // Every bundle answer is delayed, so loads stay in flight long enough for tests to act in the
    // middle of them. The catalogue is not a bundle and is served without delay.
    for (const auto& bundle : result.remoteBundles) {
        ContentServer::Fault fault;
        fault.delaySeconds = BundleDelaySeconds;
        server->SetFault("/" + bundle.filename().string(), fault);
    }
    // The local content comes first and the remote catalogue second. A failed assertion here
    // leaves SetUp, and the test body does not run.
    ASSERT_TRUE(Finish(Engine::ContentSystem::Initialize()));
    auto catalogue = Engine::ContentSystem::LoadContentCatalogAsync(server->BaseUrl() + "/catalogue_main.json");
    ASSERT_TRUE(Finish(catalogue));
    // Finish only tells that the operation ended, so success has to be checked on its own.
    ASSERT_EQ(catalogue.Status(), Engine::OpStatus::Succeeded);
}

// Undoes set-up from the top down: users of content go before the content system, and web requests
// before the server they are connected to.
void AssetsFixture::TearDown() {
    ModuleRuntime::Assets::AssetsManager::ResetForTests();
    ModuleRuntime::Modules::ModuleManager::ResetForTests();
    // Removes the assembly order a test may have set through BuildTable; without this it would
    // still apply to the next test.
    ModuleRuntime::Modules::ModuleManager::SetAssemblyOrderForTests(std::nullopt);
    RecordingBridgeModule::worker.reset();
    Engine::ContentSystem::ResetForTests();
    Engine::WebRequest::ResetForTests();
    Engine::Player::ResetForTests();
    Engine::Shader::ResetForTests();
    Engine::SortingLayer::SetLayers({});
    server.reset();
    Engine::Application::SetDataRoot(previousRoot);
    std::error_code ec;
    // Errors are ignored, so a file still held open does not turn a passed test into a failure.
    fs::remove_all(base, ec);
}

void AssetsFixture::BuildTable(BridgeRow bridge) {
    using ModuleRuntime::Modules::ModuleManager;
    ModuleManager::ResetForTests();
    std::vector<std::string> order{"Config.", "ProjectRuntime.", "ModuleRuntime.UIFrame.", "ModuleRuntime.Net.",
                                   "ModuleRuntime.Atlas.", "ModuleRuntime.Scene."};
    order.push_back(bridge == BridgeRow::Recording ? "ModuleRuntime.Bridge." : "ModuleRuntime.Bridge.B");
    order.push_back("ModuleRuntime");
    // The order must be in place before Count() below, which is called for its effect and not for
    // the number.
    ModuleManager::SetAssemblyOrderForTests(order);
    (void)ModuleManager::Count();
}

void AssetsFixture::InitConfig() {
    auto init = ModuleRuntime::Assets::AssetsManager::Instance()->InitAssetsConfig();
    // Running to the end and ending well are separate checks: a faulted task also counts as
    // finished.
    ASSERT_TRUE(Run(init));
    ASSERT_TRUE(init.IsCompletedSuccessfully());
}

// Writes only into the source directory. The build in SetUp turns these files into bundles, so a
// file written later does not change what is served.
void AssetsFixture::Write(const std::string& file, const std::string& bytes) {
    fs::create_directories((base / "source" / file).parent_path());
    std::ofstream(base / "source" / file, std::ios::binary | std::ios::trunc) << bytes;
}

// Counts every request for a bundle since the server started, repeats included. Tests can compare
// the count before and after a step to see whether it went to the network.
std::size_t AssetsFixture::BundleRequests() const {
    std::size_t n = 0;
    for (const auto& line : server->RequestLog())
        if (line.ends_with(".bundle")) ++n;
    return n;
}

} // namespace AssetsTests

// The table's rows outside the content layer, in assemblies of their own (names ending in a
// dot, so they meet no real library's name).
namespace AssetsTests {
// The number has no use inside the class; it makes each instance a distinct type, so each can be
// registered under its own module name.
template <int N>
class StandIn final : public ModuleRuntime::Modules::ModuleBase {};
} // namespace AssetsTests

// Registered under the assembly name in force up to here. The macro is redefined before each later
// group, so moving a registration across one of those lines changes its assembly and with it its
// place in the table's order.
MR_REGISTER_TYPE(AssetsTests::Body)
#undef MR_ASSEMBLY_NAME
#define MR_ASSEMBLY_NAME "Config."
MR_REGISTER_TYPE_AS(AssetsTests::StandIn<1>, "Config.ConfigModule", ModuleRuntime::Modules::ModuleBase)
#undef MR_ASSEMBLY_NAME
#define MR_ASSEMBLY_NAME "ProjectRuntime."
MR_REGISTER_TYPE_AS(AssetsTests::StandIn<2>, "ProjectRuntime.Setting.SettingModule", ModuleRuntime::Modules::ModuleBase)
MR_REGISTER_TYPE_AS(AssetsTests::StandIn<3>, "ProjectRuntime.GameSettings.GameSettingsModule", ModuleRuntime::Modules::ModuleBase)
MR_REGISTER_TYPE_AS(AssetsTests::StandIn<4>, "ProjectRuntime.Effect.EffectManager", ModuleRuntime::Modules::ModuleBase)
MR_REGISTER_TYPE_AS(AssetsTests::StandIn<5>, "ProjectRuntime.StageEffect.StageEffectMgr", ModuleRuntime::Modules::ModuleBase)
MR_REGISTER_TYPE_AS(AssetsTests::StandIn<6>, "ProjectRuntime.Player.PlayerModule", ModuleRuntime::Modules::ModuleBase)
MR_REGISTER_TYPE_AS(AssetsTests::StandIn<7>, "ProjectRuntime.PerforceAction.ActionModule", ModuleRuntime::Modules::ModuleBase)
MR_REGISTER_TYPE_AS(AssetsTests::StandIn<8>, "ProjectRuntime.Guide.GuideModule", ModuleRuntime::Modules::ModuleBase)
MR_REGISTER_TYPE_AS(AssetsTests::StandIn<9>, "ProjectRuntime.Procedure.ProcedureFsm", ModuleRuntime::Modules::ModuleBase)
#undef MR_ASSEMBLY_NAME
#define MR_ASSEMBLY_NAME "ModuleRuntime.UIFrame."
MR_REGISTER_TYPE_AS(AssetsTests::StandIn<10>, "ModuleRuntime.UIFrame.UIModule", ModuleRuntime::Modules::ModuleBase)
#undef MR_ASSEMBLY_NAME
#define MR_ASSEMBLY_NAME "ModuleRuntime.Net."
MR_REGISTER_TYPE_AS(AssetsTests::StandIn<11>, "ModuleRuntime.Net.ServerModule", ModuleRuntime::Modules::ModuleBase)
#undef MR_ASSEMBLY_NAME
#define MR_ASSEMBLY_NAME "ModuleRuntime.Atlas."
MR_REGISTER_TYPE_AS(AssetsTests::StandIn<12>, "ModuleRuntime.Atlas.AtlasModule", ModuleRuntime::Modules::ModuleBase)
#undef MR_ASSEMBLY_NAME
#define MR_ASSEMBLY_NAME "ModuleRuntime.Scene."
MR_REGISTER_TYPE_AS(AssetsTests::StandIn<13>, "ModuleRuntime.Scene.SceneModule", ModuleRuntime::Modules::ModuleBase)
#undef MR_ASSEMBLY_NAME
#define MR_ASSEMBLY_NAME "ModuleRuntime.Bridge."
MR_REGISTER_TYPE_AS(AssetsTests::RecordingBridgeModule, "ModuleRuntime.Bridge.BridgeModule",
                    ModuleRuntime::Modules::ModuleBase, ModuleRuntime::Bridge::IBridgeModule)
#undef MR_ASSEMBLY_NAME
#define MR_ASSEMBLY_NAME "ModuleRuntime.Bridge.B"
MR_REGISTER_TYPE_AS(AssetsTests::StandIn<14>, "ModuleRuntime.Bridge.BridgeModule", ModuleRuntime::Modules::ModuleBase)
#undef MR_ASSEMBLY_NAME
