// PriorityQueue and RefillablePriorityQueue: order with ties, refills from the history, a
// transform that throws, and a refill whose enqueue throws.

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "DataStructuresTestSupport.h"
#include "collections/DataStructures/PriorityQueue.h"
#include "runtime/Exception.h"

using ModuleRuntime::DataStructures::PriorityQueue;
using ModuleRuntime::DataStructures::RefillablePriorityQueue;
using DataStructuresTestSupport::LoggedTest;

namespace {

// Fills small queues and checks the order in which elements leave them, what an empty queue
// raises, and how a refill draws on the history. Drain dequeues until Count is zero, so it leaves
// the live queue empty and tests can follow it with ResetQueue to see just what the history gives
// back. The history is looked at through debugPreview, which is separate from the live queue.
// Fussy makes Enqueue fail on demand, in order to interrupt a refill halfway.
template <class Q>
std::vector<std::string> Drain(Q& q) {
    std::vector<std::string> out;
    while (q.Count() > 0) out.push_back(q.Dequeue());
    return out;
}

class PriorityQueueTest : public LoggedTest {};

TEST_F(PriorityQueueTest, SmallestFirstAndFirstInFirstOutAmongEquals) {
    PriorityQueue<std::string, int> q;
    q.Enqueue("a", 2);
    q.Enqueue("b", 1);
    q.Enqueue("c", 2);
    q.Enqueue("d", 1);
    EXPECT_EQ(q.Peek(), "b");
    EXPECT_EQ(q.PeekPriority(), 1);
    EXPECT_EQ(q.GetHighestPriority(), 2);
    // b and d share priority 1, a and c share 2; within each pair the one enqueued earlier leaves
    // first.
    EXPECT_EQ(Drain(q), (std::vector<std::string>{"b", "d", "a", "c"}));
}

TEST_F(PriorityQueueTest, NaNPrioritiesComeFirst) {
    PriorityQueue<std::string, double> q;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    q.Enqueue("one", 1.0);
    q.Enqueue("nan1", nan);
    q.Enqueue("minus", -5.0);
    q.Enqueue("nan2", nan);
    EXPECT_TRUE(std::isnan(q.PeekPriority()));
    // NaN ranks below -5.0, and two NaNs count as equal, so they keep their order of arrival.
    EXPECT_EQ(Drain(q), (std::vector<std::string>{"nan1", "nan2", "minus", "one"}));
}

TEST_F(PriorityQueueTest, EmptyQueueRaises) {
    PriorityQueue<std::string, int> q;
    // The unary plus turns each lambda into a plain function pointer. Without it the four closures
    // have four different types and the list could not be deduced.
    for (auto op : {+[](PriorityQueue<std::string, int>& x) { x.Dequeue(); },
                    +[](PriorityQueue<std::string, int>& x) { x.Peek(); },
                    +[](PriorityQueue<std::string, int>& x) { x.PeekPriority(); },
                    +[](PriorityQueue<std::string, int>& x) { x.GetHighestPriority(); }}) {
        try {
            op(q);
            // Records the failure without leaving the test, so the remaining operations are still
            // tried.
            ADD_FAILURE() << "no error";
        } catch (const System::InvalidOperationException& e) {
            EXPECT_STREQ(e.what(), "Queue is empty.");
        }
    }
}

TEST_F(PriorityQueueTest, ThrowingTransformLogsOnceAndEnqueuesTheElement) {
    PriorityQueue<std::string, int> q;
    // The return type is spelled out because a body that only throws would be deduced as void,
    // which does not fit a transform returning a string.
    q.Enqueue("x", 1, [](const std::string& s) -> std::string { throw System::FormatException("no " + s); });
    q.Enqueue("y", 2, [](const std::string& s) { return s + "!"; });
    q.Enqueue("z", 3, std::function<std::string(const std::string&)>());  // no function: z itself
    EXPECT_EQ(Drain(q), (std::vector<std::string>{"x", "y!", "z"}));
    // Only the throwing transform is logged; the empty function given for z adds no line.
    EXPECT_EQ(Lines(Engine::LogType::Exception).size(), 1u);
}

TEST_F(PriorityQueueTest, RefillKeepsPairsAtOrAboveTheKey) {
    RefillablePriorityQueue<std::string, int> q;
    q.Enqueue("a", 1);
    q.Enqueue("b", 5);
    q.Enqueue("c", 3);
    Drain(q);
    // Of the priorities 1, 5 and 3, those at or above 3 return. The pair with 1 stays in the
    // history, which is why the later reset to 0 brings a back.
    q.ResetQueue(3);
    EXPECT_EQ(q.Count(), 2);
    EXPECT_EQ(Drain(q), (std::vector<std::string>{"c", "b"}));
    q.ResetQueue(0);
    EXPECT_EQ(Drain(q), (std::vector<std::string>{"a", "c", "b"}));
    // The preview follows enqueue order, not priority, and has three entries after two refills:
    // refilled pairs are not recorded a second time.
    EXPECT_EQ(q.debugPreview().AsVector(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(PriorityQueueTest, RefillableClearEmptiesTheHistoryOnly) {
    RefillablePriorityQueue<std::string, int> q;
    q.Enqueue("a", 1);
    q.Clear();
    EXPECT_EQ(q.Count(), 1);
    q.ResetQueue(0);
    // A refill replaces the live elements, so with an empty history even the a that was still
    // queued is gone.
    EXPECT_EQ(q.Count(), 0);

    q.Enqueue("b", 1);
    static_cast<PriorityQueue<std::string, int>&>(q).Clear();  // through the base: the live queue only
    EXPECT_EQ(q.Count(), 0);
    q.ResetQueue(0);
    EXPECT_EQ(Drain(q), (std::vector<std::string>{"b"}));
}

// An enqueue that throws during a refill must not leave the queue believing it still refills.
class Fussy : public RefillablePriorityQueue<std::string, int> {
public:
    bool refuse = false;
    void Enqueue(std::string element, int priority) override {
        if (refuse) throw System::InvalidOperationException("refused");
        // ResetQueue reaches this override for the pairs it puts back, which lets refuse break a
        // refill from inside.
        RefillablePriorityQueue::Enqueue(std::move(element), priority);
    }
    using RefillablePriorityQueue::Enqueue;
};

TEST_F(PriorityQueueTest, ThrowingEnqueueDuringRefillKeepsLaterEnqueuesInTheHistory) {
    Fussy q;
    q.Enqueue("a", 1);
    q.refuse = true;
    EXPECT_THROW(q.ResetQueue(0), System::InvalidOperationException);
    q.refuse = false;
    q.Enqueue("b", 2);
    // If the failed refill left its mark set, b would be taken for a refilled pair and be missing
    // here.
    EXPECT_EQ(q.debugPreview().AsVector(), (std::vector<std::string>{"a", "b"}));
}

} // namespace
