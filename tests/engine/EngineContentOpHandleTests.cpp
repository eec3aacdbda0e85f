/*
 * Drives operation handles by hand through their shared state, so completion, failure and release
 * happen at exact points without an engine frame. Handles copied or acquired from one another look
 * at the same state, which holds the progress, the result and the reference count. Finishing an
 * operation runs its callbacks, then resumes its awaiters, then drops the auto-release reference,
 * and a release part way through cuts that sequence short. Once the last reference is gone, the
 * handles to that operation stay invalid.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Content/OpHandle.h"
#include "runtime/Task.h"

using Engine::OpHandle;
using Engine::OpStatus;
using System::InvalidOperationException;
using System::Threading::Tasks::Task;

namespace {

// Taking the handle by value gives the suspended coroutine its own copy. An exception from the
// await ends up in the returned task, where the tests read it.
Task<int> AwaitPlusOne(OpHandle<int> handle) { co_return (co_await handle) + 1; }

} // namespace

TEST(EngineContentOpHandle, CompletionRunsCallbacksThenAwaitersThenAutoRelease) {
    auto handle = OpHandle<int>::Create("load intro");
    handle.SetAutoRelease();
    std::vector<std::string> order;
    handle.Completed([&](OpHandle<int> h) {
        // Records validity and result from inside the callback, which shows that the auto-release
        // has not happened yet.
        order.push_back("callback valid=" + std::to_string(h.IsValid()) + " result=" + std::to_string(h.Result()));
    });
    auto awaiting = AwaitPlusOne(handle);
    EXPECT_FALSE(awaiting.IsCompleted());
    EXPECT_EQ(handle.PercentComplete(), 0.0f);
    handle.state()->ReportPercent(0.5f);
    handle.state()->ReportPercent(0.25f);  // never moves back
    EXPECT_FLOAT_EQ(handle.PercentComplete(), 0.5f);

    // The awaiter is resumed before Complete returns, so the task already holds 41 + 1 = 42 on the
    // next line.
    handle.state()->Complete(41);
    ASSERT_TRUE(awaiting.IsCompleted());
    EXPECT_EQ(awaiting.Result(), 42);
    EXPECT_EQ(order, (std::vector<std::string>{"callback valid=1 result=41"}));
    // Auto-release came after both.
    EXPECT_FALSE(handle.IsValid());
    EXPECT_THROW(handle.Result(), InvalidOperationException);
}

TEST(EngineContentOpHandle, ReferenceCountAndGenerationEndTheHandle) {
    auto handle = OpHandle<int>::FromResult(7, "seven");
    auto second = handle.Acquire();
    EXPECT_EQ(handle.ReferenceCount(), 2);
    // The count goes from 2 to 1 here and the result survives; the release through the second
    // handle takes it to 0 and ends both.
    handle.Release();
    EXPECT_TRUE(second.IsValid());
    EXPECT_EQ(second.Result(), 7);
    second.Release();
    EXPECT_FALSE(handle.IsValid());
    EXPECT_FALSE(second.IsValid());
    EXPECT_THROW(second.Result(), InvalidOperationException);
    EXPECT_THROW(second.Acquire(), InvalidOperationException);
    EXPECT_NO_THROW(second.Release());  // a second release does nothing
    EXPECT_EQ(handle.ReferenceCount(), 0);
    EXPECT_FALSE(handle.state()->result.has_value()) << "the result is dropped with the last reference";

    // A stale handle stays invalid even if the state were counted up again.
    handle.state()->AddRef();
    EXPECT_FALSE(handle.IsValid());
}

TEST(EngineContentOpHandle, FailureReachesAwaitAndStatus) {
    auto handle = OpHandle<int>::Create();
    auto awaiting = AwaitPlusOne(handle);
    handle.state()->Fail(std::make_exception_ptr(System::ArgumentException("bad key")));
    EXPECT_EQ(handle.Status(), OpStatus::Failed);
    EXPECT_EQ(handle.PercentComplete(), 1.0f);
    // Reading the result of a failed operation gives the default value, while awaiting it throws
    // the stored exception.
    EXPECT_EQ(handle.Result(), 0);
    EXPECT_THROW(awaiting.Result(), System::ArgumentException);
    // Finishing twice changes nothing.
    handle.state()->Complete(3);
    EXPECT_EQ(handle.Status(), OpStatus::Failed);
}

TEST(EngineContentOpHandle, CallbackAfterCompletionRunsAtOnce) {
    auto handle = OpHandle<int>::FromResult(1);
    int seen = 0;
    handle.Completed([&](OpHandle<int> h) { seen = h.Result(); });
    EXPECT_EQ(seen, 1);
}

TEST(EngineContentOpHandle, ReleaseInsideACallbackEndsTheRestAndTheAwait) {
    auto handle = OpHandle<int>::Create();
    int later = 0;
    // Drops the sole reference while callbacks are still running. The second callback is then
    // skipped, and the awaiter gets an exception instead of 5 + 1.
    handle.Completed([](OpHandle<int> h) { h.Release(); });
    handle.Completed([&](OpHandle<int>) { ++later; });
    auto awaiting = AwaitPlusOne(handle);
    handle.state()->Complete(5);
    EXPECT_EQ(later, 0);
    EXPECT_THROW(awaiting.Result(), InvalidOperationException);
}

TEST(EngineContentOpHandle, DefaultHandleIsInvalid) {
    OpHandle<int> none;
    EXPECT_FALSE(none.IsValid());
    // With no operation behind it, even asking whether the handle is done throws; IsValid is the
    // question that can be asked first.
    EXPECT_THROW(none.IsDone(), InvalidOperationException);
    EXPECT_THROW(none.Completed([](OpHandle<int>) {}), InvalidOperationException);
}
