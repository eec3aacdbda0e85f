// The launcher's update road, frame by frame on the deterministic player, against the
// development content server on loopback.
#include "LauncherRoadSupport.h"

#include <algorithm>

#include "engine/Time.h"
#include "launcher/ResourceUpdater/HotUpdateBridgeHandle.h"
#include "launcher/Scene/EarlyInitializer.h"
#include "runtime/Type.h"

namespace LauncherRoadTests {
namespace {

using Engine::HotUpdate::CodeLoader;
using ModuleRuntime::PackageConfig::PackageConfigUtil;
using ResourceUpdater::HotUpdateBridgeHandle;

// Shared queries of the served files, the loaded libraries and the type registry. They are public
// so that the lambdas of FailureCase, which get a LauncherRoad&, can call them too.
class LauncherRoad : public LauncherRoadFixture {
public:
    // The remote bundle's file as served (its name carries its hash).
    std::string CodeBundlePath() const {
        // Directory order is unspecified, so the answer is definite only while a single served
        // file starts with "code_". The result is the path as the server sees it, which fits both
        // SetFault and Requests.
        for (const auto& e : fs::directory_iterator(base / "serve" / "Android"))
            if (e.path().filename().string().starts_with("code_")) return "/Android/" + e.path().filename().string();
        // Reached when no file name has the prefix. A missing folder does not come here, as the
        // iterator's constructor throws first.
        return {};
    }
    // Keeps the order of CodeLoader::Loaded(), so comparing the result with a literal vector
    // checks the load order and the absence of duplicates along with the names.
    std::vector<std::string> LoadedNames() const {
        std::vector<std::string> names;
        for (const auto& lib : CodeLoader::Loaded()) names.push_back(lib.simpleName);
        return names;
    }
    // Asks the registry of the whole process. Since libraries never unload, a false answer also
    // says that no earlier test in this process has brought the type in.
    static bool BootstrapTypeRegistered() { return System::Type::GetType("LauncherFixture.Bootstrap") != nullptr; }
};

// Runs the remote road once to its end and then looks at the result from several sides: log lines,
// loaded libraries, panels and the server's record of requests. Ended() holds for success and
// failure alike, so InBootstrap() is asserted before the details are checked.
TEST_F(LauncherRoad, RemotePassDownloadsChecksAndLoadsCodeInOrderThenEntersBootstrap) {
    Prepare();
    // The capture starts before the scene is built, so lines logged in the first frames are
    // counted as well.
    TestSupport::LogCapture log;
    BuildFirstScene();
    ASSERT_TRUE(RunUntil([&] { return Ended(); })) << log.All();

    ASSERT_TRUE(InBootstrap()) << log.All();
    EXPECT_EQ(Count(log, "fixture bootstrap started"), 1);
    // The comparison is ordered: ProjectRuntime has to come after Config and Proto.
    EXPECT_EQ(LoadedNames(), (std::vector<std::string>{"Config", "Proto", "ProjectRuntime"}));
    // Two ".bytes" metadata files; the other location of the label is only listed.
    EXPECT_EQ(Engine::HotUpdate::LoadedSupplementaryMetadata().size(), 2u);
    EXPECT_EQ(Count(log, "Found location: Assets/HotUpdateDlls/StrippedAOTDll/notes.txt"), 1);
    EXPECT_EQ(Count(log, "开始加载 StrippedAOTDll 文件，数量: 2"), 1);
    EXPECT_EQ(status->text(), "All finished");
    // The download's last fraction seen before it was done, then 1 per list.
    EXPECT_GE(launcher->progress(), 2.0f);
    // The metadata list and the assembly list add 1 each and the download's fraction lies between
    // 0 and 1, which puts the sum between 2 and 3. The small margin is for float rounding.
    EXPECT_LE(launcher->progress(), 3.0f + 1e-4f);
    EXPECT_FALSE(launcher->isInPreTest());
    EXPECT_TRUE(log.Has("Pre test: False"));
    EXPECT_EQ(Count(log, "All Updating finished"), 1);
    // Input is still off after a successful entry.
    // BootstrapThatFailsToLoadGivesInputBackAndOffersRetry checks the opposite outcome.
    EXPECT_FALSE(eventSystem->activeSelf());
    EXPECT_FALSE(RetryShown());
    EXPECT_FALSE(updateApp->activeSelf());
    EXPECT_TRUE(ModuleRuntime::MonoSingleton<ModuleRuntime::Log::LogConsole>::Instance()->enabled());
    EXPECT_TRUE(PackageConfigUtil::IsInitialized());
    EXPECT_EQ(PackageConfigUtil::GetResVersion(), "7");
    // A lower bound, because the test does not fix how many requests one download takes.
    EXPECT_GE(Requests(CodeBundlePath()), 1u);
    // The network side of isInPreTest() being false: the pre-test tree is not asked for anything.
    EXPECT_EQ(Requests("AndroidPreTest"), 0u);
    EXPECT_FLOAT_EQ(slider->value(), launcher->progress());
}

// Plays two launches in one process. The first fills the download cache; the second must reach the
// bootstrap from that cache without asking the server for the code bundle again.
TEST_F(LauncherRoad, SecondProcessDownloadsNothingAndSkipsTheDownloadStatus) {
    Prepare();
    BuildFirstScene();
    ASSERT_TRUE(RunUntil([&] { return Ended(); }));
    ASSERT_TRUE(InBootstrap());

    // A new launch over the same cache: the libraries of the first stay (they never unload),
    // and the same bytes count as loaded.
    Reset();
    // Platform and signatures are set again after Reset() and before the new scene exists.
    // Prepare() is not called a second time, since the test depends on the content and the cache
    // left by the first launch.
    Engine::Application::SetPlatform(Engine::RuntimePlatform::Android);
    InstallSignatures();
    // The server's record still holds the first launch's requests, so the check below is that the
    // number does not grow, not that it is zero.
    const auto before = Requests(CodeBundlePath());
    TestSupport::LogCapture log;
    BuildFirstScene();
    ASSERT_TRUE(RunUntil([&] { return Ended(); })) << log.All();
    EXPECT_TRUE(InBootstrap()) << log.All();
    EXPECT_EQ(Requests(CodeBundlePath()), before);
    EXPECT_EQ(Count(log, "begin DownloadDependencies"), 0);
    // Exactly 2 here: the two lists add 1 each, and without a download there is no fraction on
    // top.
    EXPECT_NEAR(launcher->progress(), 2.0f, 1e-4f);
}

// Publishes new content in the gap between loading the remote catalogue and checking it for
// updates. The pass must notice the change, update the catalogue and then load the new metadata
// bytes, not the ones the first catalogue named.
TEST_F(LauncherRoad, CatalogueChangedSinceItLoadedIsUpdatedAndItsNewContentLoads) {
    Prepare();
    TestSupport::LogCapture log;
    BuildFirstScene();
    // Stepping stops at the frame that logs the loaded catalogue, which is the gap the test needs.
    // Ended() is there so that the wait also stops if the pass finishes without that line.
    ASSERT_TRUE(RunUntil([&] { return log.Has("<color=#FFEB04>Launch: Remote catalog initialized,</color>") || Ended(); }))
        << log.All();
    // A new publication lands between the load and the check.
    WriteSource("meta/System.dll.bytes", "MRAOTMD1 System v2");
    // The old output goes first, so that the new build's folder holds nothing of the earlier
    // publication when it is copied to the server.
    fs::remove_all(base / "out");
    // The temporary stream closes at the end of the statement, so the manifest is flushed to disk
    // before Build reads it.
    std::ofstream(base / "manifest.json", std::ios::trunc) << Manifest({});
    ContentBuild::Build(base / "manifest.json", base / "source", base / "out");
    // Copies over the served tree instead of replacing it: files of the same name get the new
    // content, while files whose names changed with their content stay beside the new ones.
    fs::copy(base / "out" / "remote", base / "serve" / "Android",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);

    ASSERT_TRUE(RunUntil([&] { return Ended(); })) << log.All();
    EXPECT_TRUE(InBootstrap()) << log.All();
    EXPECT_EQ(Count(log, "Detected 1 catalogs to update."), 1) << log.All();
    EXPECT_EQ(Count(log, "Catalogs updated successfully!"), 1) << log.All();
    bool sawNew = false;
    // Searches all blobs and compares them whole, because the position of the System file in the
    // list is not part of what is tested.
    for (const auto& blob : Engine::HotUpdate::LoadedSupplementaryMetadata())
        sawNew |= std::string(blob.bytes.begin(), blob.bytes.end()) == "MRAOTMD1 System v2";
    EXPECT_TRUE(sawNew);
}

// Takes the metadata label off the two ".bytes" entries, so the label still resolves but leaves
// nothing to load. The pass must treat that as an empty list, go on to the assemblies and add
// nothing to the progress for the metadata.
TEST_F(LauncherRoad, MetadataLabelWithoutBytesKeysLoadsNothingAndLeavesTheProgress) {
    Prepare({.codeRemote = false});
    // Only the ".txt" location keeps the metadata label.
    fs::remove_all(base / "out");
    // Built with the same options as the Prepare() call above, so the label edit is the one
    // difference from the content already in place.
    std::string manifest = Manifest({.codeRemote = false});
    for (const char* file : {"mscorlib", "System"}) {
        // The pattern runs up to and including the first label and its comma. A list that began
        // with "StrippedAOTDll" and one more label keeps just that other label.
        const std::string from = std::string("\"keys\": [\"Assets/HotUpdateDlls/StrippedAOTDll/") + file + ".dll.bytes\"], \"labels\": [\"StrippedAOTDll\", ";
        const std::string to = std::string("\"keys\": [\"Assets/HotUpdateDlls/StrippedAOTDll/") + file + ".dll.bytes\"], \"labels\": [";
        // If the pattern is not found, find gives npos and replace throws std::out_of_range, so a
        // changed manifest layout stops the test here and does not leave it running on unedited
        // content.
        manifest.replace(manifest.find(from), from.size(), to);
    }
    std::ofstream(base / "manifest.json", std::ios::trunc) << manifest;
    ContentBuild::Build(base / "manifest.json", base / "source", base / "out");
    // The copy below merges into the streaming folder, so the old "aa" tree is removed first;
    // otherwise files of the first build could remain among the new ones.
    fs::remove_all(fs::path(Engine::Application::streamingAssetsPath()) / "aa");
    fs::copy(base / "out" / "streaming", Engine::Application::streamingAssetsPath(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);

    TestSupport::LogCapture log;
    BuildFirstScene();
    // The receiver of the message is made in Start and does not exist yet at this point. A
    // component that sends it while the first frames run gets around that.
    auto host = Engine::GameObject::Create("Host")->AddComponent<StartHook>();
    host->call = [] { Engine::HostMessages::Send("BridgeMessageHandle", "P2U_SkipHotUpdate", "1"); };
    ASSERT_TRUE(RunUntil([&] { return Ended(); })) << log.All();
    EXPECT_TRUE(InBootstrap()) << log.All();
    EXPECT_EQ(Count(log, "开始加载 StrippedAOTDll 文件，数量: 0"), 1) << log.All();
    EXPECT_TRUE(Engine::HotUpdate::LoadedSupplementaryMetadata().empty());
    EXPECT_NEAR(launcher->progress(), 1.0f, 1e-4f);  // the assemblies only
}

// With the network reported as unreachable, reaching the bootstrap is proof that the local road
// does not depend on it. The NoReachability failure case shows the same setting ending the remote
// road.
TEST_F(LauncherRoad, SkipMessageBeforeTheFirstFrameTakesTheLocalRoad) {
    Prepare({.codeRemote = false});
    // The local road asks nothing of the network.
    Engine::Application::SetInternetReachability(Engine::NetworkReachability::NotReachable);
    TestSupport::LogCapture log;
    BuildFirstScene();
    auto host = Engine::GameObject::Create("Host")->AddComponent<StartHook>();
    host->call = [] { Engine::HostMessages::Send("BridgeMessageHandle", "P2U_SkipHotUpdate", "1"); };
    ASSERT_TRUE(RunUntil([&] { return Ended(); })) << log.All();
    EXPECT_TRUE(InBootstrap()) << log.All();
    // The two roads log different start lines; checking one for 1 and the other for 0 shows that
    // the pass chose once and did not switch.
    EXPECT_EQ(Count(log, "start update current catalog assets..."), 1);
    EXPECT_EQ(Count(log, "start update remote catalog assets..."), 0);
    EXPECT_EQ(Count(log, "received skip hot update: 1"), 1);
    // Stricter than counting bundle requests: no probe, build record or catalogue may be asked for
    // either.
    EXPECT_TRUE(server->RequestLog().empty());
    EXPECT_EQ(LoadedNames().size(), 3u);
}

// Sends four values to one launcher. Only "1" turns the skip on, and as it comes first, the "2"
// after it also shows that a later message turns the flag off again.
TEST_F(LauncherRoad, SkipMessageValuesOtherThanOneLeaveSkipOffButMarkTheBridge) {
    struct Case {
        const char* argument;
        bool skip;
    } cases[] = {{"1", true}, {"2", false}, {"0", false}, {"-1", false}};
    BuildFirstScene();
    Engine::Player::Step();  // Start made the receiver
    for (const auto& c : cases) {
        auto bridge = launcher->hotUpdateBridge();
        ASSERT_TRUE(bridge);
        EXPECT_EQ(Engine::HostMessages::Send("BridgeMessageHandle", "P2U_SkipHotUpdate", c.argument), 1) << c.argument;
        EXPECT_TRUE(bridge->BridgeInited()) << c.argument;
        EXPECT_EQ(bridge->SkipHotUpdate(), c.skip) << c.argument;
    }
}

// An empty package record ends the pass at once, unlike the failures of LauncherRoadFailure, which
// log "Resource update failed" and wait two seconds. The second half shows that a skip message is
// kept for the next pass even when it arrives after the first one is over.
TEST_F(LauncherRoad, EmptyAppInfoShowsRetryAtOnceAndALaterSkipMessageTurnsTheRetryLocal) {
    Prepare({.codeRemote = false});
    WriteAppInfoText("");
    TestSupport::LogCapture log;
    BuildFirstScene();
    ASSERT_TRUE(RunUntil([&] { return Ended(); }));
    EXPECT_TRUE(RetryShown());
    EXPECT_LT(Engine::Time::time(), 0.5f);  // no 2-second wait
    EXPECT_EQ(Count(log, "Local package info is empty喵！"), 1);
    EXPECT_EQ(Count(log, "Resource update failed"), 0);
    EXPECT_FALSE(launcher->passRunning());

    // The message came after the first pass began: only the retry goes local (with a
    // readable record again, as the local road reads the package record too).
    WriteAppInfo();
    // Sent directly this time, since the frames already run have made the receiver.
    Engine::HostMessages::Send("BridgeMessageHandle", "P2U_SkipHotUpdate", "1");
    launcher->UpdateAndRun();
    // A visible retry panel counts as a result only once the pass has stopped, so the panel of the
    // first pass is not taken for the answer of the second.
    ASSERT_TRUE(RunUntil([&] { return InBootstrap() || (!launcher->passRunning() && RetryShown()); })) << log.All();
    EXPECT_TRUE(InBootstrap()) << log.All();
    EXPECT_FALSE(RetryShown());
}

// The text 42 is valid JSON but not a record, so it gets past a test for emptiness and fails in
// the parsing.
TEST_F(LauncherRoad, UnreadableAppInfoShowsRetryWithoutTheWait) {
    Prepare();
    WriteAppInfoText("42");
    TestSupport::LogCapture log;
    BuildFirstScene();
    ASSERT_TRUE(RunUntil([&] { return Ended(); }));
    EXPECT_TRUE(RetryShown());
    // The sum accepts either of the two messages but not both, so one failure is reported once.
    EXPECT_EQ(Count(log, "Failed to parse local package info喵！") + Count(log, "Resource update failed"), 1) << log.All();
}

// Versions are compared as exact text. A difference ends the pass on the update panel, which is a
// separate outcome from the retry panel.
TEST_F(LauncherRoad, DifferingVersionsShowTheUpdatePanelAndExitOpensTheStore) {
    Prepare();
    WriteAppInfo("1.0.0 ");  // a trailing blank is a different version
    TestSupport::LogCapture log;
    BuildFirstScene();
    ASSERT_TRUE(RunUntil([&] { return Ended(); }));
    EXPECT_TRUE(updateApp->activeSelf());
    EXPECT_FALSE(RetryShown());
    // The version check comes before the content: no catalogue is fetched for an app that has to
    // be replaced.
    EXPECT_EQ(Requests("catalogue_main"), 0u);
    // One of the two blanks before remoteBuildInfo belongs to the local version "1.0.0 ", the
    // other to the log text.
    EXPECT_EQ(Count(log, "version check result, streamingAppInfo.appVersion:1.0.0  remoteBuildInfo.appVersion:1.0.0"), 1);

    // Exit both opens the store address and asks the player to quit. The exact vector also rules
    // out opening it twice.
    launcher->Exit();
    ASSERT_TRUE(RunUntil([] { return Engine::Application::isQuitting() || Engine::Player::QuitRequested(); }, 10));
    EXPECT_EQ(Engine::Application::OpenedURLs(), (std::vector<std::string>{"https://store.example/app"}));
}

// A 503 leaves open whether the version sign exists, so the pass keeps probing. A missing file is
// a definite answer instead, as the pre-test case below shows.
TEST_F(LauncherRoad, ProbeRetriesEveryTwoSecondsOfGameTimeUntilTheServerAnswers) {
    Prepare();
    server->SetFault("/Android/Publish/1.0.0_7.json", {.status = 503});
    TestSupport::LogCapture log;
    BuildFirstScene();
    // The game time of each retry line, and of each probe request.
    std::vector<float> lines;
    std::vector<float> probes;
    // Serves as the stop condition and as the recorder: at each call it notes the current game
    // time for the lines and requests that are new since the last one. The loops cover several
    // arriving within one frame.
    auto seen = [&] {
        const int n = Count(log, "结果不确定，等待 2000ms 后重试...");
        while (static_cast<int>(lines.size()) < n) lines.push_back(Engine::Time::time());
        const auto r = Requests("HEAD /Android/Publish/1.0.0_7.json");
        while (probes.size() < r) probes.push_back(Engine::Time::time());
        // Four lines give three intervals to measure.
        return lines.size() >= 4;
    };
    ASSERT_TRUE(RunUntil(seen)) << log.All();
    EXPECT_FALSE(Ended());
    EXPECT_TRUE(launcher->passRunning());
    // One line per unanswered probe; the next probe goes out 2 s of game time after the line.
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_GE(lines[i] - lines[i - 1], 2.0f - 0.02f) << i;
    // (A request is seen in the server's log some frames after it went out, as frames take
    // no real time here; so only the lower bound is exact.)
    for (std::size_t i = 1; i < probes.size() && i < lines.size(); ++i)
        EXPECT_GE(probes[i] - lines[i - 1], 2.0f - 0.02f) << i;
    // A retry press while the pass waits starts nothing.
    launcher->UpdateAndRun();

    // The pass is not restarted after this; the waiting one must find the answer with its next
    // probe and go on by itself.
    server->ClearFaults();
    ASSERT_TRUE(RunUntil([&] { return Ended(); })) << log.All();
    EXPECT_TRUE(InBootstrap()) << log.All();
    // A second start line would mean that the retry press above had begun another pass.
    EXPECT_EQ(Count(log, "start update remote catalog assets..."), 1);
}

// With the version sign gone, the launcher turns pre-test mode on and remote requests move from
// the "Android" tree to "AndroidPreTest". Local paths that contain a folder of the same name must
// stay as they are.
TEST_F(LauncherRoad, AbsentVersionSignTurnsPreTestOnWithoutBreakingTheBuiltInContent) {
    Prepare();
    fs::remove(base / "serve" / "Android" / "Publish" / "1.0.0_7.json");
    ModuleRuntime::Scene::EarlyInitializer::InitializeBeforeSceneLoad();
    TestSupport::LogCapture log;
    BuildFirstScene();
    ASSERT_TRUE(RunUntil([&] { return Ended(); })) << log.All();
    ASSERT_TRUE(InBootstrap()) << log.All();
    EXPECT_TRUE(launcher->isInPreTest());
    EXPECT_TRUE(log.Has("Pre test: True"));
    EXPECT_TRUE(log.Has("pre test mode"));
    EXPECT_EQ(Requests("GET /AndroidPreTest/Publish/buildInfo.json"), 1u);
    EXPECT_GE(Requests("GET /AndroidPreTest/catalogue_main"), 1u);
    // Every content fetch after the switch went to the pre-test tree; the built-in content
    // under the data root's "Android" folder was read where it lies (the package record).
    for (const auto& line : server->RequestLog()) {
        // Looks at catalogue and code requests only, because the probe that led to the switch
        // still went to the plain "Android" tree.
        if (line.find("catalogue_main") != std::string::npos || line.find("code_") != std::string::npos) {
            EXPECT_NE(line.find("/AndroidPreTest/"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(PackageConfigUtil::GetAppVersion(), "1.0.0");
}

// One way to break the remote road. The arrange step runs after Prepare() and before the scene is
// built, so it alters finished content, signatures or server answers and not the build itself.
struct FailureCase {
    const char* name;
    std::function<void(LauncherRoad&)> arrange;
    const char* line;  // a part of a line the failure must log
    // GoogleTest finds this by argument-dependent lookup when it prints the parameter. Without it
    // the struct would be shown as raw bytes.
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one of the fixture.
class LauncherRoadFailure : public LauncherRoad, public ::testing::WithParamInterface<FailureCase> {};

// Waits in two stages, first for the failure line and then for the end of the pass, and takes the
// game time between them as the delay before the retry panel.
TEST_P(LauncherRoadFailure, FailsThePassAfterTwoSecondsOnTheRetryPanel) {
    Prepare();
    GetParam().arrange(*this);
    TestSupport::LogCapture log;
    BuildFirstScene();
    ASSERT_TRUE(RunUntil([&] { return Count(log, "Resource update failed") > 0 || Ended(); })) << log.All();
    // Asserted, not just expected: if the pass ended without this line, the time measured below
    // would mean nothing.
    ASSERT_EQ(Count(log, "Resource update failed"), 1) << log.All();
    const float failedAt = Engine::Time::time();
    EXPECT_FALSE(RetryShown());
    ASSERT_TRUE(RunUntil([&] { return Ended(); }));
    EXPECT_TRUE(RetryShown());
    EXPECT_NEAR(Engine::Time::time() - failedAt, 2.0f, 0.05f);
    EXPECT_FALSE(InBootstrap());
    EXPECT_EQ(Count(log, "All Updating finished"), 0);
    EXPECT_NE(status->text(), "All finished");
    // At least once, since a line about a repeated attempt, such as the CRC one, may be logged
    // more than once.
    EXPECT_GE(Count(log, GetParam().line), 1) << log.All();
    EXPECT_FALSE(BootstrapTypeRegistered());
    EXPECT_FALSE(launcher->passRunning());
}

// Each entry is built to fail at its own stage, from reachability through catalogue and bundle to
// signature and key. The last lambda turns the case name into the test's suffix, so names must be
// unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Faults, LauncherRoadFailure,
    ::testing::Values(
        FailureCase{"NoReachability",
                    [](LauncherRoad&) {
                        Engine::Application::SetInternetReachability(Engine::NetworkReachability::NotReachable);
                    },
                    "Internet Reachability Not Reachable"},
        FailureCase{"BundleAnswers404",
                    [](LauncherRoad& t) { t.server->SetFault(t.CodeBundlePath(), {.status = 404}); },
                    "DownloadDependenciesAsync failed"},
        FailureCase{"CorruptBundle",
                    [](LauncherRoad& t) { t.server->SetFault(t.CodeBundlePath(), {.corrupt = true}); },
                    "CRC Mismatch detected, retrying download... "},
        FailureCase{"CatalogueMissing",
                    [](LauncherRoad& t) { t.server->SetFault("/Android/catalogue_main.json", {.status = 404}); },
                    "InitAddressableCatalog failed"},
        FailureCase{"TamperedSignature",
                    [](LauncherRoad& t) {
                        // Another library's signature on ProjectRuntime: a valid key, the wrong bytes.
                        t.signatures[PreSceneLoadInitializer::AssemblyKeys[2]] = t.signatures[PreSceneLoadInitializer::AssemblyKeys[0]];
                        // Prepare() has already run, so the changed map has to be installed again
                        // to reach the content.
                        t.InstallSignatures();
                    },
                    "ProjectRuntime.dll.bytes"},
        FailureCase{"MissingSignature",
                    [](LauncherRoad& t) {
                        // Leaves the library without an entry, where the case above gives it a
                        // wrong one; the two are refused with different messages.
                        t.signatures.erase(PreSceneLoadInitializer::AssemblyKeys[2]);
                        t.InstallSignatures();
                    },
                    "The library has no signature."},
        FailureCase{"NoTrustedKey",
                    [](LauncherRoad&) {
                        fs::remove(fs::path(Engine::Resources::ResourcesPath()) / "Settings" / "HotUpdateSettings.asset");
                        // Drops what Resources already holds, so that the next lookup goes by the
                        // files now on disk.
                        Engine::Resources::Reset();
                    },
                    "No trusted public key"}),
    [](const auto& info) { return std::string(info.param.name); });

// Swaps in another library's signature, lets the pass fail, puts the right one back and retries in
// the same process.
TEST_F(LauncherRoad, TamperedLibraryIsRefusedAndItsRetryLoadsNothingTwice) {
    Prepare();
    // Copied before the next line overwrites it; the retry below needs the original.
    const std::string good = signatures[PreSceneLoadInitializer::AssemblyKeys[2]];
    signatures[PreSceneLoadInitializer::AssemblyKeys[2]] = signatures[PreSceneLoadInitializer::AssemblyKeys[1]];
    InstallSignatures();
    TestSupport::LogCapture log;
    BuildFirstScene();
    ASSERT_TRUE(RunUntil([&] { return Ended(); }));
    ASSERT_TRUE(RetryShown());
    // Libraries are checked and loaded one after another, so the two before the refused one are in
    // the process and stay there.
    EXPECT_EQ(LoadedNames(), (std::vector<std::string>{"Config", "Proto"}));

    // The fixed content: the retry keeps the two loaded libraries and adds the third.
    signatures[PreSceneLoadInitializer::AssemblyKeys[2]] = good;
    InstallSignatures();
    launcher->UpdateAndRun();
    ASSERT_TRUE(RunUntil([&] { return InBootstrap() || (!launcher->passRunning() && RetryShown()); })) << log.All();
    EXPECT_TRUE(InBootstrap()) << log.All();
    // Three names without repeats: the retry counted Config and Proto as loaded and added only
    // ProjectRuntime.
    EXPECT_EQ(LoadedNames(), (std::vector<std::string>{"Config", "Proto", "ProjectRuntime"}));
}

// Here the update itself succeeds and the failure comes afterwards, while the bootstrap scene is
// being entered.
TEST_F(LauncherRoad, BootstrapThatFailsToLoadGivesInputBackAndOffersRetry) {
    // The scene names a component no loaded code registers.
    bootstrapScene = R"({"name": "BootsTrap", "objects": [{"name": "X", "components": [{"type": "LauncherFixture.Missing"}]}]})";
    // The scene text is set before this call, because the content is prepared from it.
    Prepare();
    TestSupport::LogCapture log;
    BuildFirstScene();
    ASSERT_TRUE(RunUntil([&] { return Ended(); })) << log.All();
    EXPECT_FALSE(InBootstrap());
    EXPECT_TRUE(RetryShown());
    EXPECT_TRUE(eventSystem->activeSelf());
    // The status still reports the finished update, which is what separates this failure from
    // those of the update pass.
    EXPECT_EQ(status->text(), "All finished");
    EXPECT_EQ(Count(log, "Switch to BootsTrap"), 1);
}

// Calls the override directly on strings, without fixture or server. The name "settings.json" is
// matched with its case and may be followed by a query; other addresses are logged but left
// unchanged.
TEST(LauncherRoadOverrides, EarlyOverrideStampsSettingsRequestsOnly) {
    TestSupport::LogCapture log;
    struct Case {
        std::string url;
        bool stamped;
    } cases[] = {
        {"/data/Android/aa/settings.json", true},
        {"https://cdn.example/aa/settings.json?v=2", true},
        {"https://cdn.example/aa/catalogue.json", false},
        {"https://cdn.example/aa/Settings.json", false},
    };
    for (const auto& c : cases) {
        std::string url = c.url;
        ModuleRuntime::Scene::EarlyInitializer::EarlyWebRequestOverride(url);
        EXPECT_TRUE(log.Has("request url: " + c.url)) << c.url;
        if (!c.stamped) {
            EXPECT_EQ(url, c.url);
            continue;
        }
        ASSERT_TRUE(url.starts_with(c.url + "?time=")) << url;
        // 6 is the length of "?time=", so what remains is the stamp alone.
        const std::string ticks = url.substr(c.url.size() + 6);
        EXPECT_FALSE(ticks.empty());
        EXPECT_TRUE(std::all_of(ticks.begin(), ticks.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) << url;
    }
}

// In a web address every "/Android/" folder is rewritten, so the first case changes in two places.
// The scheme is matched without regard to case, and file addresses and plain paths are left alone.
// An address that already contains "PreTest" is not touched, which makes a second rewrite
// harmless.
TEST(LauncherRoadOverrides, PreTestRewriteTouchesOnlyWebAddressesWithoutPreTest) {
    struct Case {
        std::string url, expected;
    } cases[] = {
        {"https://cdn.example/Android/x/Android/c.json", "https://cdn.example/AndroidPreTest/x/AndroidPreTest/c.json"},
        {"HTTP://cdn.example/Android/b.bundle", "HTTP://cdn.example/AndroidPreTest/b.bundle"},
        {"https://cdn.example/AndroidPreTest/b.bundle", "https://cdn.example/AndroidPreTest/b.bundle"},
        {"https://cdn.example/PreTest/Android/b.bundle", "https://cdn.example/PreTest/Android/b.bundle"},
        {"/home/u/Android/data/aa/catalogue.json", "/home/u/Android/data/aa/catalogue.json"},
        {"file:///home/u/Android/data/aa/b.bundle", "file:///home/u/Android/data/aa/b.bundle"},
    };
    for (const auto& c : cases) {
        std::string url = c.url;
        PreSceneLoadInitializer::PreTestRewrite(url);
        EXPECT_EQ(url, c.expected) << c.url;
    }
}

} // namespace
} // namespace LauncherRoadTests
