// The asset-loading module in the module table: its caches, batch loads, instances, the
// graphics providers behind its single loads, and the content system's error hook.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "assets_fixture/AssetsFixture.h"
#include "core/Modules/ModuleManager.h"
#include "launcher/Assets/AssetsLoaderModule.h"
#include "launcher/Assets/AssetsManager.h"
#include "runtime/Cancellation.h"
#include "tests/support/LogCapture.h"

namespace AssetsTests {
namespace {

using ModuleRuntime::Assets::AssetsLoaderModule;
using ModuleRuntime::Assets::AssetsManager;
using ModuleRuntime::Assets::IAssetsLoaderModule;
using ModuleRuntime::Bridge::Back2ReactErrorCode;
using ModuleRuntime::Modules::ModuleManager;
using SpriteBatch = Engine::OpHandle<std::vector<Engine::Ref<Engine::Sprite>>>;

// Exercises the asset-loading module as callers get it, through its interface from the module
// table, and the static hook that handles content errors. Batch and single loads hand back
// operation handles that the caller must release, and the tests step frames until these finish,
// then check both the result and what release takes away. The hook tests need no real load: they
// pass a hand-made operation and exception, then read the captured log and the recording bridge
// worker, which stands where the host would be told.
class AssetsModuleTest : public AssetsFixture {
protected:
    void SetUp() override {
        AssetsFixture::SetUp();
        BuildTable();
        module = ModuleManager::GetModule<IAssetsLoaderModule>();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // pointer without checking it again.
        ASSERT_TRUE(module);
    }
    std::shared_ptr<IAssetsLoaderModule> module;
};

TEST_F(AssetsModuleTest, IsTheTablesRowAndHandsOutTheManagersCaches) {
    EXPECT_TRUE(std::dynamic_pointer_cast<AssetsLoaderModule>(module));
    auto manager = AssetsManager::Instance();
    // Pointers are compared, not contents: module and manager must share one cache object, or an
    // asset loaded through one would be unknown to the other.
    EXPECT_EQ(module->Sprite().get(), manager->Sprite().get());
    EXPECT_EQ(module->Prefab().get(), manager->Prefab().get());
    EXPECT_EQ(module->Shader().get(), manager->Shader().get());
    EXPECT_EQ(AssetsLoaderModule::TRY_LOAD_ASSETS_TIMES, 3);
}

TEST_F(AssetsModuleTest, BatchLoadSucceeds) {
    std::vector<std::string> items;
    auto load = module->LoadAssetsAsyncBatch<Engine::Sprite>(
        {"Icon", "Coin"}, [&](Engine::Ref<Engine::Sprite> s) { items.push_back(s->name()); }, true);
    ASSERT_TRUE(Run(load));
    // Read only after Run has brought the task to its end, so the result is there to take.
    SpriteBatch handle = System::Threading::Tasks::Task<SpriteBatch>::Awaiter(load).GetResult();
    ASSERT_TRUE(handle.IsValid());
    EXPECT_EQ(handle.Status(), Engine::OpStatus::Succeeded);
    EXPECT_EQ(handle.Result().size(), 2u);
    // The callback receives the assets in the order of the keys, and the names are the assets'
    // own: keys Icon and Coin give icon and coin.
    EXPECT_EQ(items, (std::vector<std::string>{"icon", "coin"}));
    // Ownership of the batch passed to the caller with the result; releasing it also invalidates
    // the caller's handle.
    module->Release(handle);
    EXPECT_FALSE(handle.IsValid());
}

// A failed batch comes back unreleased, its error readable; the caller gives it back.
TEST_F(AssetsModuleTest, FailedBatchReturnsItsHandleUnreleased) {
    TestSupport::LogCapture log;
    // One good key beside a bad one: a single failure fails the whole batch.
    auto load = module->LoadAssetsAsyncBatch<Engine::Sprite>({"Icon", "BadSprite"}, {}, true);
    ASSERT_TRUE(Run(load));
    // The task itself succeeds. The failure is carried by the handle's status, so a caller that
    // looks only at the task would miss it.
    ASSERT_TRUE(load.IsCompletedSuccessfully());
    SpriteBatch handle = System::Threading::Tasks::Task<SpriteBatch>::Awaiter(load).GetResult();
    ASSERT_TRUE(handle.IsValid());
    EXPECT_EQ(handle.Status(), Engine::OpStatus::Failed);
    EXPECT_TRUE(handle.OperationException());
    EXPECT_TRUE(Logged(log.Lines(), "批量合并加载失败"));
    module->Release(handle);
    EXPECT_FALSE(handle.IsValid());
}

TEST_F(AssetsModuleTest, CancelledBatchReachesTheCallerAsACancellation) {
    TestSupport::LogCapture log;
    System::Threading::CancellationTokenSource source;
    auto load = module->LoadAssetsAsyncBatch<Engine::Sprite>({"Icon"}, {}, true, source.Token());
    Engine::Player::Step();
    // Makes sure that the cancellation meets a load still running; a finished one would leave
    // nothing to cancel.
    ASSERT_FALSE(load.IsCompleted());
    source.Cancel();
    ASSERT_TRUE(Run(load));
    // Cancellation stays distinct from failure: the task ends cancelled, with no failed handle to
    // give back.
    EXPECT_TRUE(load.IsCanceled());
    EXPECT_TRUE(Logged(log.Lines(), "批量加载被取消"));
}

TEST_F(AssetsModuleTest, InstantiatesUnderAParentAndReleasesTheInstance) {
    auto parent = Engine::GameObject::Create("Parent");
    auto handle = module->InstantiateAsync("Hero", parent->transform(), false, true);
    ASSERT_TRUE(Finish(handle));
    auto instance = handle.Result();
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->transform()->parent().Get(), parent->transform().Get());
    // True for the first release and false for the second one below, so releasing twice is refused
    // without an error.
    EXPECT_TRUE(module->ReleaseInstance(handle));
    Engine::Player::Step();  // destruction is deferred to the end of the frame
    EXPECT_FALSE(instance);
    EXPECT_FALSE(module->ReleaseInstance(handle));
}

TEST_F(AssetsModuleTest, GraphicsAssetsLoadByKey) {
    auto material = module->LoadAssetAsync<Engine::Material>("Glass");
    auto shader = module->LoadAssetAsync<Engine::Shader>("Unlit");
    auto sprite = module->LoadAssetAsync<Engine::Sprite>("Coin");
    // All three loads were started before any is waited for, so they are in progress together.
    ASSERT_TRUE(Finish(material) && Finish(shader) && Finish(sprite));
    // A second load makes its own asset (after the first: the bundle is then at hand).
    auto other = module->LoadAssetAsync<Engine::Shader>("Unlit");
    ASSERT_TRUE(Finish(other));
    ASSERT_TRUE(material.Result());
    EXPECT_EQ(material.Result()->shaderName(), "Game/Unlit");
    EXPECT_TRUE(material.Result()->enableInstancing());
    ASSERT_TRUE(shader.Result() && other.Result());
    EXPECT_EQ(shader.Result()->name(), "Game/Unlit");
    // Same name but different ids: each load by key makes a separate object, so releasing one
    // handle leaves the other's shader alone.
    EXPECT_NE(shader.Result()->GetInstanceID(), other.Result()->GetInstanceID());
    ASSERT_TRUE(sprite.Result());
    EXPECT_EQ(sprite.Result()->rect().width, 2.0f);
    // Sprite and texture are referenced before the release so that their destruction can be
    // watched afterwards.
    auto coin = sprite.Result();
    auto texture = coin->texture();
    ASSERT_TRUE(texture);
    module->Release(sprite);
    EXPECT_FALSE(coin) << "the asset goes with its handle";
    // The sprite goes at once, but its texture may take some frames; the loop stops as soon as it
    // is gone and gives up after ten.
    for (int frame = 0; frame < 10 && texture; ++frame) Engine::Player::Step();
    EXPECT_FALSE(texture) << "and so does the texture made for it";
    module->Release(material);
    module->Release(shader);
    module->Release(other);
}

// A remote-provider error through the hook, with a failed operation.
Engine::OpHandle<int> FailedOp(const std::string& name) {
    auto op = Engine::OpHandle<int>::Create(name);
    // Failing the state by hand gives the hook a finished, failed operation without running a
    // load; its name is what the log line must show.
    op.state()->Fail(std::make_exception_ptr(System::InvalidOperationException("x")));
    return op;
}
std::exception_ptr RemoteError() {
    // The exception pointer keeps the concrete type, which lets the hook tell a failed download
    // from other errors.
    return std::make_exception_ptr(Engine::RemoteProviderException("Unable to download bundle", nullptr,
                                                                   "http://127.0.0.1/a.bundle",
                                                                   Engine::WebRequestResult::ProtocolError, 404,
                                                                   "HTTP/1.1 404 Not Found"));
}

TEST_F(AssetsModuleTest, ErrorHookLogsAndReportsRemoteFailures) {
    const auto error = RemoteError();
    // Built from the same exception that is passed to the hook, so log line and report can be
    // compared whole.
    const std::string text = System::ExceptionText(error);
    {
        TestSupport::LogCapture log;
        AssetsLoaderModule::HandleAddressableException(FailedOp("LoadAsset(Hero)"), error);
        // Two lines for a failed operation: the error text first, then the line naming the
        // operation.
        ASSERT_EQ(log.Lines().size(), 2u);
        EXPECT_EQ(log.Lines()[0], text);
        EXPECT_EQ(log.Types()[0], Engine::LogType::Error);
        EXPECT_TRUE(Logged(log.Lines(), "Failed op : LoadAsset(Hero)"));
        ASSERT_EQ(RecordingBridgeModule::worker->reports.size(), 1u);
        EXPECT_EQ(RecordingBridgeModule::worker->reports[0].first, Back2ReactErrorCode::EngineBundle);
        EXPECT_EQ(RecordingBridgeModule::worker->reports[0].second, text);
    }
    {
        // A succeeded operation and an error of another kind: one plain line, no report.
        TestSupport::LogCapture log;
        auto ok = Engine::OpHandle<int>::FromResult(1, "ok");
        auto other = std::make_exception_ptr(System::InvalidOperationException("not a download"));
        AssetsLoaderModule::HandleAddressableException(ok, other);
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_TRUE(Logged(log.Lines(), System::ExceptionText(other)));
        EXPECT_EQ(log.Types()[0], Engine::LogType::Log);
        // Still the one report from the block above, as the worker is not replaced in between; a
        // second would mean that a non-download error was reported.
        EXPECT_EQ(RecordingBridgeModule::worker->reports.size(), 1u);
    }
}

// Without a way to the host the hook says so and reports nothing.
TEST_F(AssetsModuleTest, ErrorHookWithoutABridgeSkipsTheReport) {
    // Each case breaks a different link between the hook and the host and names the line that must
    // be logged for it.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string line;
    } cases[] = {
        {"no worker entity", [] { RecordingBridgeModule::worker.reset(); },
         "HandleAddressableException: the bridge has no worker entity, the download error is not reported to the host"},
        {"no bridge module", [] { BuildTable(BridgeRow::NotABridge); },
         "HandleAddressableException: no bridge module, the download error is not reported to the host"},
        {"no module table",
         [] {
             ModuleManager::ResetForTests();
             ModuleManager::SetAssemblyOrderForTests(std::vector<std::string>{"ModuleRuntime"});
         },
         "HandleAddressableException: no module table, the download error is not reported to the host: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilt for every case, because the arrange step of the one before has removed the
        // worker, the bridge or the whole table.
        BuildTable();
        RecordingBridgeModule::worker = std::make_shared<RecordingWorker>();
        // A second owner keeps the worker alive when a case resets the static pointer, so its
        // reports can still be read at the end.
        auto worker = RecordingBridgeModule::worker;
        c.arrange();
        // Capture starts after the arrangement, so lines logged while tables are rebuilt cannot be
        // mistaken for the hook's.
        TestSupport::LogCapture log;
        AssetsLoaderModule::HandleAddressableException(FailedOp("op"), RemoteError());
        bool found = false;
        // Only the start is compared, since the line for a missing table ends in a colon and goes
        // on with further text.
        for (const auto& l : log.Lines()) found = found || l.starts_with(c.line);
        EXPECT_TRUE(found) << log.All();
        EXPECT_TRUE(worker->reports.empty());
    }
}

} // namespace
} // namespace AssetsTests
