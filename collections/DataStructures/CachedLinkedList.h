#pragma once
// CachedLinkedList<T>: a doubly linked list that keeps the nodes it removes. A removed node
// gets T's default value and waits in a first-in first-out cache; the next add that is given
// a value takes the node that waited longest before it makes a new one. Callers keep no node
// after removing it: it may come back as the node of another value.
//
// Nodes are the runtime's shared LinkedList nodes, so one held after its removal never
// dangles. One thread at a time.

#include <concepts>
#include <span>

#include "runtime/Collections/LinkedList.h"
#include "runtime/Collections/Queue.h"
#include "runtime/Exception.h"

namespace ModuleRuntime::DataStructures {

template <class T>
class CachedLinkedList {
public:
    using List = System::Collections::Generic::LinkedList<T>;
    using Node = System::Collections::Generic::LinkedListNode<T>;
    using NodePtr = std::shared_ptr<Node>;
    using Enumerator = typename List::Enumerator;
    using value_type = T;

    CachedLinkedList() = default;
    // The list owns its nodes' links; copying would share nodes between two lists.
    CachedLinkedList(const CachedLinkedList&) = delete;
    CachedLinkedList& operator=(const CachedLinkedList&) = delete;

    NodePtr First() const noexcept { return _linkedList.First(); }
    NodePtr Last() const noexcept { return _linkedList.Last(); }
    int Count() const noexcept { return _linkedList.Count(); }
    bool IsReadOnly() const noexcept { return false; }

    NodePtr AddFirst(T value) {
        NodePtr node = AcquireNode(std::move(value));
        _linkedList.AddFirst(node);
        return node;
    }
    NodePtr AddLast(T value) {
        NodePtr node = AcquireNode(std::move(value));
        _linkedList.AddLast(node);
        return node;
    }
    // The anchor is checked before a node is taken, so a refused call keeps the cache whole.
    NodePtr AddAfter(const NodePtr& node, T value) {
        CheckAnchor(node);
        NodePtr fresh = AcquireNode(std::move(value));
        _linkedList.AddAfter(node, fresh);
        return fresh;
    }
    NodePtr AddBefore(const NodePtr& node, T value) {
        CheckAnchor(node);
        NodePtr fresh = AcquireNode(std::move(value));
        _linkedList.AddBefore(node, fresh);
        return fresh;
    }

    // Nodes the caller supplies, inserted without the cache.
    void AddFirst(const NodePtr& node) { _linkedList.AddFirst(node); }
    void AddLast(const NodePtr& node) { _linkedList.AddLast(node); }
    void AddAfter(const NodePtr& node, const NodePtr& newNode) { _linkedList.AddAfter(node, newNode); }
    void AddBefore(const NodePtr& node, const NodePtr& newNode) { _linkedList.AddBefore(node, newNode); }

    // The collection interface's add.
    void Add(T value) { AddLast(std::move(value)); }

    NodePtr Find(const T& value) const { return _linkedList.Find(value); }
    NodePtr FindLast(const T& value) const { return _linkedList.FindLast(value); }
    bool Contains(const T& value) const { return _linkedList.Find(value) != nullptr; }

    bool Remove(const T& value) {
        NodePtr node = _linkedList.Find(value);
        if (!node) return false;
        _linkedList.Remove(node);
        ReleaseNode(std::move(node));
        return true;
    }
    // A failed removal (missing node, node of another list) raises and releases nothing.
    void Remove(const NodePtr& node) {
        _linkedList.Remove(node);
        ReleaseNode(NodePtr(node));
    }
    // The caller's reference moves into the cache.
    void Remove(NodePtr&& node) {
        _linkedList.Remove(node);
        ReleaseNode(std::move(node));
    }
    void RemoveFirst() {
        NodePtr first = _linkedList.First();
        if (!first) throw System::InvalidOperationException("First is invalid.");
        _linkedList.Remove(first);
        ReleaseNode(std::move(first));
    }
    void RemoveLast() {
        NodePtr last = _linkedList.Last();
        if (!last) throw System::InvalidOperationException("Last is invalid.");
        _linkedList.Remove(last);
        ReleaseNode(std::move(last));
    }

    // Every node goes to the cache in list order.
    void Clear() {
        for (NodePtr node = _linkedList.First(); node; node = node->Next()) ReleaseNode(NodePtr(node));
        _linkedList.Clear();
    }
    void ClearCachedNodes() { _cachedNodes.Clear(); }

    void CopyTo(std::span<T> array, int index) const { _linkedList.CopyTo(array, index); }

    // Calls action with every value in list order. The action may remove the node it is
    // given; the walk then goes on with the node that followed it. When the action removes
    // the following node, the walk goes on from the current node's next node as it is now,
    // or stops when the current node has left the list too. A node added after the last
    // node while the action runs for the last node is not visited.
    template <std::invocable<const T&> F>
    void SafeForEach(F action) {
        NodePtr current = _linkedList.First();
        while (current) {
            NodePtr next = current->Next();
            {
                const T value = current->Value();  // the action may reset the node's value
                action(value);
            }
            if (next && next->List() != &_linkedList)
                next = current->List() == &_linkedList ? current->Next() : nullptr;
            current = std::move(next);
        }
    }

    Enumerator GetEnumerator() { return _linkedList.GetEnumerator(); }
    auto begin() { return _linkedList.begin(); }
    auto end() { return _linkedList.end(); }
    auto begin() const { return _linkedList.begin(); }
    auto end() const { return _linkedList.end(); }

private:
    void CheckAnchor(const NodePtr& node) const {
        if (!node) throw System::ArgumentNullException("node");
        if (node->List() != &_linkedList)
            throw System::InvalidOperationException("The LinkedList node does not belong to current LinkedList.");
    }

    NodePtr AcquireNode(T value) {
        if (_cachedNodes.Count() > 0) {
            NodePtr node = _cachedNodes.Dequeue();
            node->SetValue(std::move(value));
            return node;
        }
        return std::make_shared<Node>(std::move(value));
    }
    void ReleaseNode(NodePtr node) {
        node->SetValue(T());
        _cachedNodes.Enqueue(std::move(node));
    }

    System::Collections::Generic::Queue<NodePtr> _cachedNodes;
    List _linkedList;
};

} // namespace ModuleRuntime::DataStructures
