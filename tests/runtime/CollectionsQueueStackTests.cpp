/*
 * Checks ordering, failure behavior and enumeration for the queue and the stack. The first two
 * tests take one container from filled to empty, so each expectation depends on the calls before
 * it. The third runs an operation on both containers while iterators and enumerators are already
 * open, and checks whether these throw on their next step.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/Collections/Queue.h"
#include "runtime/Collections/Stack.h"

#include "tests/support/MessageOf.h"

using namespace System;
using namespace System::Collections::Generic;

namespace {

using TestSupport::ExpectThrows;

} // namespace

TEST(CollectionsQueue, FirstInFirstOut) {
    Queue<std::string> q;
    q.Enqueue("a");
    q.Enqueue("b");
    q.Enqueue("c");
    // The extra parentheses around the expected vector stop the commas in its braces from
    // splitting the macro's arguments.
    EXPECT_EQ(std::vector<std::string>(q.begin(), q.end()), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(q.ToArray(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(q.Peek(), "a");
    EXPECT_EQ(q.Dequeue(), "a");
    std::string out;
    EXPECT_TRUE(q.TryPeek(out));
    EXPECT_EQ(out, "b");
    EXPECT_TRUE(q.TryDequeue(out));
    EXPECT_EQ(out, "b");
    EXPECT_TRUE(q.Contains("c"));
    // Dequeue took "a" and TryDequeue took "b", while the peeks removed nothing, so only "c" is
    // left.
    EXPECT_EQ(q.Count(), 1);
    q.Clear();
    EXPECT_FALSE(q.TryDequeue(out));
    EXPECT_FALSE(q.TryPeek(out));
    EXPECT_EQ(out, "b");  // untouched on failure
    ExpectThrows<InvalidOperationException>([&] { q.Dequeue(); }, "Queue empty.");
    ExpectThrows<InvalidOperationException>([&] { q.Peek(); }, "Queue empty.");
}

TEST(CollectionsStack, LastInFirstOutAndEnumeratesFromTheTop) {
    Stack<int> s{1, 2};  // 2 on top
    s.Push(3);
    EXPECT_EQ(std::vector<int>(s.begin(), s.end()), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(s.ToArray(), (std::vector<int>{3, 2, 1}));
    auto e = s.GetEnumerator();
    ASSERT_TRUE(e.MoveNext());
    EXPECT_EQ(e.Current(), 3);
    EXPECT_EQ(s.Peek(), 3);
    EXPECT_EQ(s.Pop(), 3);
    int out = 0;
    EXPECT_TRUE(s.TryPop(out));
    EXPECT_EQ(out, 2);
    EXPECT_TRUE(s.TryPeek(out));
    EXPECT_EQ(out, 1);
    EXPECT_TRUE(s.Contains(1));
    s.Clear();
    EXPECT_FALSE(s.TryPop(out));
    ExpectThrows<InvalidOperationException>([&] { s.Pop(); }, "Stack empty.");
    ExpectThrows<InvalidOperationException>([&] { s.Peek(); }, "Stack empty.");
}

TEST(CollectionsQueueStack, ChangeCheck) {
    struct Case {
        const char* name;
        std::function<void(Queue<int>&, Stack<int>&)> op;
        bool counts;
    };
    // The flag is true where the operation must invalidate open iterators. Peeking only reads, so
    // it must leave them usable.
    const Case cases[] = {
        {"add", [](auto& q, auto& s) { q.Enqueue(9); s.Push(9); }, true},
        {"take", [](auto& q, auto& s) { q.Dequeue(); s.Pop(); }, true},
        {"try take", [](auto& q, auto& s) { int x; q.TryDequeue(x); s.TryPop(x); }, true},
        {"clear", [](auto& q, auto& s) { q.Clear(); s.Clear(); }, true},
        {"peek", [](auto& q, auto& s) { q.Peek(); s.Peek(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh containers per case keep one operation's changes out of the next.
        Queue<int> q{1, 2, 3};
        Stack<int> s{1, 2, 3};
        auto qi = q.begin();
        auto si = s.begin();
        auto qe = q.GetEnumerator();
        auto se = s.GetEnumerator();
        // An enumerator starts before the first element, so it is advanced once here. With three
        // elements, a second step still succeeds after a mere peek.
        ASSERT_TRUE(qe.MoveNext());
        ASSERT_TRUE(se.MoveNext());
        c.op(q, s);
        if (c.counts) {
            EXPECT_THROW(++qi, InvalidOperationException);
            EXPECT_THROW(++si, InvalidOperationException);
            EXPECT_THROW(qe.MoveNext(), InvalidOperationException);
            EXPECT_THROW(se.MoveNext(), InvalidOperationException);
        } else {
            EXPECT_NO_THROW(++qi);
            EXPECT_NO_THROW(++si);
            EXPECT_TRUE(qe.MoveNext());
            EXPECT_TRUE(se.MoveNext());
        }
    }
}
