// The folder definitions (paths from the application's folders, the runtime asset path)
// and the owner of one cancellation source.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/Define/DirDefine.h"
#include "core/TaskCancellation/CancellationTokenBase.h"
#include "engine/Application.h"

namespace DirDefineTests {

using ModuleRuntime::DirDefine;

// Both DirDefine and the application keep their paths in static state, so the fixture resets both
// around each test. The process id in the folder name keeps test processes that run side by side
// out of each other's data.
class DirDefineTest : public ::testing::Test {
protected:
    void SetUp() override {
        _root = std::filesystem::temp_directory_path() / ("mr-dirdefine-" + std::to_string(::getpid()));
        // The data root has to be in place before the first DirDefine read, because that read
        // fixes the folders until the next reset.
        Engine::Application::SetDataRoot(_root.string());
        DirDefine::ResetForTests();
    }
    // Without these resets a later test could still see paths under the folder removed here. A
    // test that created no files is fine, since remove_all accepts a missing path.
    void TearDown() override {
        DirDefine::ResetForTests();
        Engine::Application::Reset();
        std::filesystem::remove_all(_root);
    }
    std::filesystem::path _root;
};

TEST_F(DirDefineTest, FirstUseSetsTheFoldersFromTheApplication) {
    // Read from the application, so DirDefine is still untouched and the next line is its first
    // use.
    const std::string documents = Engine::Application::persistentDataPath();
    EXPECT_EQ(DirDefine::INTERNAL_DATA_DIR(), Engine::Application::streamingAssetsPath());
    EXPECT_EQ(DirDefine::DOCUMENT_DIR(), documents);
    EXPECT_EQ(DirDefine::DBGLOG_DIR(), documents);
    EXPECT_EQ(DirDefine::UserPersistentDataPath(), (std::filesystem::path(documents) / "User").string());
    EXPECT_TRUE(DirDefine::IsDirDefineInit());
    EXPECT_EQ(DirDefine::ConfigDir(), "Config");
    EXPECT_EQ(DirDefine::AssetBundlesPath(), "AssetBundles");
    EXPECT_EQ(DirDefine::DeviceConfigPath(), "");
    // These folders hold no value at all after initialisation, which differs from holding an empty
    // string. The accessors return references, so their addresses can be collected in one list.
    for (auto* unset : {&DirDefine::ROOT_DIR(), &DirDefine::EDITOR_MAP_CONFIG_DIR(),
                        &DirDefine::UIEditorTransLateOutPath(), &DirDefine::SCENE_DIR(), &DirDefine::DeviceMapPath()})
        EXPECT_FALSE(unset->has_value());
}

TEST_F(DirDefineTest, InitialisesOnceUntilReset) {
    // This accessor call already initialises the folders, and the write then goes through the
    // returned reference. The explicit call below is therefore a second initialisation and must
    // not overwrite it.
    DirDefine::DOCUMENT_DIR() = "changed";
    DirDefine::InitDirDefine();
    EXPECT_EQ(DirDefine::DOCUMENT_DIR(), "changed");

    // A data root set later is seen only by a fresh initialisation.
    auto other = _root / "other";
    Engine::Application::SetDataRoot(other.string());
    DirDefine::ResetForTests();
    EXPECT_EQ(DirDefine::DOCUMENT_DIR(), Engine::Application::persistentDataPath());
    EXPECT_NE(DirDefine::DOCUMENT_DIR(), "changed");
}

TEST_F(DirDefineTest, ConcurrentFirstReadsSeeTheFoldersWhole) {
    const std::string documents = Engine::Application::persistentDataPath();
    // A race shows up only now and then, so the first read is repeated 20 times, each after a
    // fresh reset.
    for (int round = 0; round < 20; ++round) {
        DirDefine::ResetForTests();
        // Each thread writes only its own slot, and the vector never grows, so no lock is needed.
        std::vector<std::string> seen(6);
        std::latch start(static_cast<std::ptrdiff_t>(seen.size()));
        std::vector<std::thread> readers;
        for (std::size_t i = 0; i < seen.size(); ++i)
            readers.emplace_back([&, i] {
                // Holds each reader until all six have arrived, so that their first reads overlap
                // as far as possible.
                start.arrive_and_wait();
                seen[i] = DirDefine::UserPersistentDataPath();
            });
        // Joining comes before the checks because they read what the threads wrote, and a failed
        // ASSERT leaves the function, which would terminate the process with unjoined threads.
        for (auto& t : readers) t.join();
        for (const auto& path : seen) ASSERT_EQ(path, (std::filesystem::path(documents) / "User").string());
    }
}

TEST(DirDefineRuntimePathTest, DropsAssetsPartsAndTheExtension) {
    struct Case {
        std::string in, out;
    };
    // The folder parts go first, then the text from the last dot: "Assets/Art/Assets/a.b.prefab"
    // becomes "Art/a.b.prefab" and then "Art/a.b".
    const std::vector<Case> cases = {
        {"Assets/UI/Main.asset", "UI/Main"},
        {"Assets/UI/Main", "UI/Main"},                      // no "." : only "Assets/" goes
        {"", ""},
        {"Assets/Art/Assets/a.b.prefab", "Art/a.b"},         // every "Assets/", the last "." only
        {"Packages/Assets/x.png", "Packages/x"},             // anywhere in the path
        {"Assets/v1.2/readme", "v1"},                        // the last "." may sit in a folder name
        {"Assets", "Assets"},                                // without its slash it stays
        {"AssetsAssets//x", "Assets/x"},                     // one pass, no rescan
    };
    for (const auto& c : cases) EXPECT_EQ(DirDefine::GetRuntimeAssetPath(c.in), c.out) << c.in;
}

} // namespace DirDefineTests

namespace CancellationTokenBaseTests {

using ModuleRuntime::TaskCancellation::CancellationTokenBase;

TEST(CancellationTokenBaseTest, CancelWithoutASourceDoesNothing) {
    CancellationTokenBase holder;
    holder.CancelTask();
    EXPECT_FALSE(holder.CancellationToken().CanBeCanceled());
    EXPECT_FALSE(holder.CancellationToken().IsCancellationRequested());
}

// Callbacks run inside CancelTask, so the count can be checked as soon as it returns. The holder
// drops its source but keeps the token, so late readers still see the cancellation.
TEST(CancellationTokenBaseTest, CancelRunsCallbacksAndKeepsTheCancelledToken) {
    CancellationTokenBase holder;
    holder.InitTaskCancelToken();
    auto token = holder.CancellationToken();
    int ran = 0;
    auto registration = token.Register([&] { ++ran; });
    holder.CancelTask();
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(holder.CancellationToken().IsCancellationRequested());
    EXPECT_TRUE(holder.CancellationToken() == token);
    holder.CancelTask();  // the source is gone: nothing runs twice
    EXPECT_EQ(ran, 1);
}

// A second init replaces the source without cancelling the old one. Work that holds the first
// token is no longer reached by CancelTask, so cancel before calling init again if that work must
// stop.
TEST(CancellationTokenBaseTest, SecondInitLeavesTheFirstSourceUncancelled) {
    CancellationTokenBase holder;
    holder.InitTaskCancelToken();
    auto first = holder.CancellationToken();
    holder.InitTaskCancelToken();
    auto second = holder.CancellationToken();
    EXPECT_FALSE(first == second);
    holder.CancelTask();
    EXPECT_FALSE(first.IsCancellationRequested());
    EXPECT_TRUE(second.IsCancellationRequested());
}

// The throwing callback sits between two counting ones, so one of them comes after it whether
// callbacks run in order of registration or in reverse. The exception still reaches the caller.
TEST(CancellationTokenBaseTest, FailingCallbackStopsNoOtherAndTheSourceIsStillForgotten) {
    CancellationTokenBase holder;
    holder.InitTaskCancelToken();
    int ran = 0;
    auto a = holder.CancellationToken().Register([&] { ++ran; });
    auto b = holder.CancellationToken().Register([] { throw std::runtime_error("callback failed"); });
    auto c = holder.CancellationToken().Register([&] { ++ran; });
    EXPECT_THROW(holder.CancelTask(), std::runtime_error);
    EXPECT_EQ(ran, 2);
    EXPECT_NO_THROW(holder.CancelTask());  // forgotten: nothing left to cancel
    // A failed cancel leaves the holder usable: a new init gives a token that is not cancelled.
    holder.InitTaskCancelToken();
    EXPECT_FALSE(holder.CancellationToken().IsCancellationRequested());
}

} // namespace CancellationTokenBaseTests
