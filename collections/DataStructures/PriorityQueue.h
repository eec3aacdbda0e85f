#pragma once
// PriorityQueue<TElement, TPriority>: a queue kept sorted by priority, smallest first, first
// in first out among equal priorities. Priorities compare by their type's own ordering (NaN
// first and equal to itself, as C# orders floating point).
//
// RefillablePriorityQueue remembers every pair enqueued from outside, so that the live queue
// can be rebuilt later from that history, keeping the pairs at or above a priority.
// One thread at a time.

#include <algorithm>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

#include "core/Log/CommonLog.h"
#include "runtime/Collections/Detail.h"
#include "runtime/Collections/List.h"
#include "runtime/Exception.h"

namespace ModuleRuntime::DataStructures {

template <class F> struct IsFunction : std::false_type {};
template <class S> struct IsFunction<std::function<S>> : std::true_type {};

template <class TElement, class TPriority>
class PriorityQueue {
public:
    PriorityQueue() = default;
    virtual ~PriorityQueue() = default;

    // Goes behind every pair of equal priority. The place is found by binary search.
    virtual void Enqueue(TElement element, TPriority priority) {
        // Kept in reverse (largest priority first, the next to leave last) so that Dequeue
        // takes from the back. A new pair leaves after every pair of equal priority, so it
        // goes in front of them here.
        auto at = std::partition_point(queue.begin(), queue.end(), [&](const Entry& e) { return Later(priority, e); });
        queue.emplace(at, std::move(priority), std::move(element));
    }

    // Enqueues onEnqueueFunc(element) when the function is given. When the function or that
    // enqueue throws, the error is logged and the element itself is enqueued.
    template <class F>
        requires std::invocable<F&, const TElement&>
    void Enqueue(TElement element, TPriority priority, F onEnqueueFunc) {
        // Only what can be empty is tested: a captureless lambda would convert to a true bool.
        if constexpr (std::is_pointer_v<F> || std::is_member_pointer_v<F> || IsFunction<F>::value) {
            if (!static_cast<bool>(onEnqueueFunc)) {
                Enqueue(std::move(element), std::move(priority));
                return;
            }
        }
        try {
            Enqueue(TElement(onEnqueueFunc(std::as_const(element))), priority);
        } catch (...) {
            Log::CommonLog::Error(std::current_exception());
            Enqueue(std::move(element), std::move(priority));
        }
    }

    virtual TElement Dequeue() {
        CheckNotEmpty();
        TElement element = std::move(queue.back().element);
        queue.pop_back();
        return element;
    }

    const TElement& Peek() const {
        CheckNotEmpty();
        return queue.back().element;
    }
    const TPriority& PeekPriority() const {
        CheckNotEmpty();
        return queue.back().priority;
    }
    // The largest priority waiting.
    const TPriority& GetHighestPriority() const {
        CheckNotEmpty();
        return queue.front().priority;
    }

    void Clear() noexcept { queue.clear(); }
    int Count() const noexcept { return static_cast<int>(queue.size()); }

protected:
    // A plain aggregate, so that an insertion moves trivially copyable entries as one block.
    struct Entry {
        TPriority priority;
        TElement element;
    };

    // Whether e leaves after a new pair of this priority: e's priority is strictly greater.
    static bool Later(const TPriority& priority, const Entry& e) {
        return System::Collections::Generic::detail::DefaultCompare(priority, e.priority) < 0;
    }

    void CheckNotEmpty() const {
        if (queue.empty()) throw System::InvalidOperationException("Queue is empty.");
    }

    // The live queue, in reverse order of leaving.
    std::vector<Entry> queue;
};

template <class TElement, class TPriority>
class RefillablePriorityQueue : public PriorityQueue<TElement, TPriority> {
    using Base = PriorityQueue<TElement, TPriority>;
    using Entry = typename Base::Entry;

public:
    using Base::Enqueue;

    void Enqueue(TElement element, TPriority priority) override {
        if (isResetting) {
            Base::Enqueue(std::move(element), std::move(priority));
            return;
        }
        Base::Enqueue(element, priority);
        backupQueue.push_back(Entry{std::move(priority), std::move(element)});
    }

    // Rebuilds the live queue from the history, without the pairs below priorityKey. Equal
    // priorities come out in their first enqueue order. The history itself stays.
    void ResetQueue(const TPriority& priorityKey) {
        Base::Clear();
        std::vector<Entry> kept;
        kept.reserve(backupQueue.size());
        for (const Entry& e : backupQueue)
            if (System::Collections::Generic::detail::DefaultCompare(e.priority, priorityKey) >= 0) kept.push_back(e);
        // Cleared on every exit: an enqueue that throws must not keep later enqueues out of
        // the history.
        struct Resetting {
            bool& flag;
            explicit Resetting(bool& f) : flag(f) { flag = true; }
            ~Resetting() { flag = false; }
        } resetting(isResetting);
        for (Entry& e : kept) this->Enqueue(std::move(e.element), std::move(e.priority));
    }

    // Empties the history only; the live queue stays. Through the base type, Clear empties
    // the live queue only.
    void Clear() noexcept { backupQueue.clear(); }

    // The elements of the history in enqueue order, dequeued ones included.
    System::Collections::Generic::List<TElement> debugPreview() const {
        System::Collections::Generic::List<TElement> list(static_cast<int>(backupQueue.size()));
        for (const Entry& e : backupQueue) list.Add(e.element);
        return list;
    }

private:
    std::vector<Entry> backupQueue;
    bool isResetting = false;
};

} // namespace ModuleRuntime::DataStructures
