#pragma once
// LinkedListRange<T>: a run of consecutive nodes of a linked list, named by its first node
// (included) and the node just after it (excluded). A small value that owns no nodes: every
// operation reads the nodes as they are at that moment, and its walk has no change check.

#include <cstddef>
#include <iterator>
#include <memory>

#include "runtime/Collections/Detail.h"
#include "runtime/Collections/LinkedList.h"
#include "runtime/Exception.h"

namespace ModuleRuntime::DataStructures {

template <class T>
class LinkedListRange {
public:
    using Node = System::Collections::Generic::LinkedListNode<T>;
    using NodePtr = std::shared_ptr<Node>;

    class Enumerator {
    public:
        explicit Enumerator(const LinkedListRange& range) : _range(range) {}
        bool MoveNext() {
            _current = _current ? _current->Next() : _range._first;
            return _current && _current != _range._terminal;
        }
        // Valid only after a step that answered true.
        const T& Current() const { return _current->Value(); }
        void Reset() noexcept { _current.reset(); }
        void Dispose() noexcept {}

    private:
        LinkedListRange _range;
        NodePtr _current;
    };

    // Range-for over the live walk.
    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;

        Iterator() = default;
        explicit Iterator(const LinkedListRange& range) : _e(range) { _more = _e.MoveNext(); }
        const T& operator*() const { return _e.Current(); }
        Iterator& operator++() {
            _more = _e.MoveNext();
            return *this;
        }
        void operator++(int) { ++*this; }
        friend bool operator==(const Iterator& it, std::default_sentinel_t) noexcept { return !it._more; }

    private:
        Enumerator _e{LinkedListRange()};
        bool _more = false;
    };

    // The default range: both ends missing, not valid.
    LinkedListRange() = default;
    LinkedListRange(NodePtr first, NodePtr terminal) : _first(std::move(first)), _terminal(std::move(terminal)) {
        if (!IsValid()) ThrowInvalid();
    }

    bool IsValid() const noexcept { return _first && _terminal && _first != _terminal; }
    const NodePtr& First() const noexcept { return _first; }
    const NodePtr& Terminal() const noexcept { return _terminal; }

    // Walks the run on every call; stops early when the nodes run out.
    int Count() const {
        if (!IsValid()) return 0;
        int count = 0;
        for (Node* n = _first.get(); n && n != _terminal.get(); n = NextOf(n)) ++count;
        return count;
    }

    bool Contains(const T& value) const {
        System::Collections::Generic::detail::DefaultEqual<T> eq;
        for (Node* n = _first.get(); n && n != _terminal.get(); n = NextOf(n))
            if (eq(n->Value(), value)) return true;
        return false;
    }

    // The run moved by `steps` nodes (backward for a negative count). An end that runs off
    // the list makes the result invalid: "Range is invalid.".
    LinkedListRange Shift(int steps) const {
        if (!IsValid()) return *this;
        NodePtr a = _first, b = _terminal;
        const bool forward = steps > 0;
        for (long long i = 0, n = steps < 0 ? -static_cast<long long>(steps) : steps; i < n && a && b; ++i) {
            a = forward ? a->Next() : a->Previous();
            b = forward ? b->Next() : b->Previous();
        }
        return LinkedListRange(std::move(a), std::move(b));
    }

    // The run's first `count` nodes, or all of them.
    LinkedListRange Take(int count) const {
        if (count < 1 || !IsValid()) ThrowInvalid();
        NodePtr e = _first;
        for (int i = 0; i < count; ++i) {
            if (e == _terminal) break;
            e = e->Next();
            if (!e) break;
        }
        return LinkedListRange(_first, std::move(e));
    }

    // The run without its first `count` nodes; nothing left is "Range is invalid.".
    LinkedListRange Skip(int count) const {
        if (count < 1 || !IsValid()) return *this;
        NodePtr s = _first;
        for (int i = 0; i < count; ++i) {
            if (s == _terminal) break;
            s = s->Next();
            if (!s) break;
        }
        return LinkedListRange(std::move(s), _terminal);
    }

    Enumerator GetEnumerator() const {
        if (!IsValid()) ThrowInvalid();
        return Enumerator(*this);
    }
    Iterator begin() const {
        if (!IsValid()) ThrowInvalid();
        return Iterator(*this);
    }
    std::default_sentinel_t end() const noexcept { return {}; }

private:
    [[noreturn]] static void ThrowInvalid() { throw System::ArgumentException("Range is invalid."); }
    // Raw steps are safe here: nothing that runs during Count or Contains changes the list,
    // so the chain keeps every node it passes alive.
    static Node* NextOf(Node* n) { return n->Next().get(); }

    NodePtr _first;
    NodePtr _terminal;
};

} // namespace ModuleRuntime::DataStructures
