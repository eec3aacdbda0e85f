/*
 * Stores values in a chain that is owned forwards: the list owns the first node and each node owns
 * the next, while the links back and the tail are plain pointers. Public calls validate the nodes
 * they are given, then go through a few private steps that relink neighbours and update owner,
 * count and version together. A node's owner pointer is the test of membership, so it must be
 * right whenever nodes enter, leave or change lists. Iterators and enumerators save the version
 * and compare it before they step.
 */
#pragma once
// LinkedList<T>: a doubly linked list of shared nodes. A node handed to a caller never dangles:
// removed, it reports List() == nullptr, has no neighbours and may be added again (to this
// list or another). Changes that count: every insert and removal, and Clear (always);
// setting a node's value does not.

#include <initializer_list>
#include <iterator>
#include <memory>
#include <ranges>
#include <span>

#include "runtime/Collections/Detail.h"

namespace System::Collections::Generic {

template <class T>
class LinkedList;

// Sharing from this is needed because the list often has only a plain pointer to a node (the tail,
// a previous link) and must hand out an owning one.
template <class T>
class LinkedListNode : public std::enable_shared_from_this<LinkedListNode<T>> {
public:
    explicit LinkedListNode(T value) : _item(std::move(value)) {}
    // A copy would duplicate the links, giving two nodes that claim the same place in the chain.
    LinkedListNode(const LinkedListNode&) = delete;
    LinkedListNode& operator=(const LinkedListNode&) = delete;

    LinkedList<T>* List() const noexcept { return _list; }
    // Null after the last node and for a node in no list.
    std::shared_ptr<LinkedListNode> Next() const noexcept { return _next; }
    // Null for the first node and for a node in no list.
    std::shared_ptr<LinkedListNode> Previous() const noexcept {
        return _prev ? _prev->shared_from_this() : nullptr;
    }
    T& Value() noexcept { return _item; }
    const T& Value() const noexcept { return _item; }
    void SetValue(T value) { _item = std::move(value); }

private:
    friend class LinkedList<T>;
    // Set by Attach and TakeNodes, reset by Unlink and Clear; null means the node is free to be
    // added.
    LinkedList<T>* _list = nullptr;
    std::shared_ptr<LinkedListNode> _next;  // owns the rest of the chain
    // Does not own: with owning pointers both ways, two neighbours would keep each other alive for
    // good.
    LinkedListNode* _prev = nullptr;
    T _item;
};

template <class T>
class LinkedList {
public:
    using Node = LinkedListNode<T>;
    using NodePtr = std::shared_ptr<Node>;
    using value_type = T;

    template <bool Const>
    class Iterator {
        using Owner = std::conditional_t<Const, const LinkedList, LinkedList>;

    public:
        using iterator_category = std::forward_iterator_tag;
        using iterator_concept = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<Const, const T&, T&>;
        using pointer = void;

        Iterator() = default;
        // A null node is the end position. The list is held by plain pointer and must outlive the
        // iterator.
        Iterator(Owner* list, NodePtr node) : _list(list), _node(std::move(node)), _version(list->_version) {}

        // The iterator holds its node, so the element stays alive through a Remove in the body.
        reference operator*() const {
            Check();
            return _node->_item;
        }
        // The check has to come before the step: a removed node has a null _next, so without it a
        // loop that removes its current element would end early and silently instead of raising.
        Iterator& operator++() {
            Check();
            _node = _node->_next;
            return *this;
        }
        Iterator operator++(int) {
            Iterator old = *this;
            ++*this;
            return old;
        }
        // Compares nodes only, so stepping off the last node, which leaves null, matches end().
        bool operator==(const Iterator& o) const noexcept { return _node == o._node; }

    private:
        void Check() const {
            if (_version != _list->_version) detail::ThrowVersionChanged();
        }
        Owner* _list = nullptr;
        NodePtr _node;
        detail::Version _version = 0;
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    // Keeps the upcoming node as well as the current one. Over 1, 2: the first MoveNext stands on
    // 1 with 2 upcoming, the second on 2 with null upcoming, the third answers false, and so do
    // later calls while the list is unchanged.
    class Enumerator {
    public:
        explicit Enumerator(LinkedList* list) : _list(list), _version(list->_version), _next(list->_head) {}
        bool MoveNext() {
            if (_version != _list->_version) detail::ThrowVersionChanged();
            if (!_next) {
                _state = 2;
                _current.reset();
                return false;
            }
            _current = _next;
            _next = _next->_next;
            _state = 1;
            return true;
        }
        // The version is not checked here: _current shares ownership of its node, so the element
        // can still be read after it was removed from the list. The next MoveNext raises.
        T& Current() const {
            if (_state == 0) detail::ThrowEnumNotStarted();
            if (_state == 2) detail::ThrowEnumEnded();
            return _current->_item;
        }
        // The saved version is not renewed, so an enumerator whose list has changed cannot be
        // revived by Reset.
        void Reset() {
            if (_version != _list->_version) detail::ThrowVersionChanged();
            _next = _list->_head;
            _current.reset();
            _state = 0;
        }
        void Dispose() noexcept {}

    private:
        LinkedList* _list;
        detail::Version _version;
        NodePtr _next;
        NodePtr _current;
        int _state = 0;  // 0 before the first step, 1 on an element, 2 after the last
    };

    LinkedList() = default;
    LinkedList(std::initializer_list<T> items) {
        for (const auto& item : items) AddLast(item);
    }
    // LinkedList itself is excluded so that copies and moves reach their own constructors.
    template <std::ranges::input_range R>
        requires(!std::same_as<std::remove_cvref_t<R>, LinkedList> && std::convertible_to<std::ranges::range_reference_t<R>, T>)
    explicit LinkedList(R&& items) {
        // Converting to T first picks the AddLast that takes a value.
        for (auto&& item : items) AddLast(T(std::forward<decltype(item)>(item)));
    }
    // Builds new nodes, so handles that callers hold still belong to other.
    LinkedList(const LinkedList& other) {
        for (Node* n = other._head.get(); n; n = n->_next.get()) AddLast(n->_item);
    }
    // Nodes follow the list they belong to.
    LinkedList(LinkedList&& other) noexcept { TakeNodes(other); }
    LinkedList& operator=(const LinkedList& other) {
        if (this != &other) {
            // The copy is made before anything is dropped, so if copying an element throws, this
            // list is unchanged.
            LinkedList copy(other);
            Clear();
            TakeNodes(copy);
        }
        return *this;
    }
    LinkedList& operator=(LinkedList&& other) noexcept {
        if (this != &other) {
            // The old nodes must be detached first; otherwise those still held by callers would go
            // on naming this list as their owner.
            Clear();
            TakeNodes(other);
        }
        return *this;
    }
    // Nodes that callers still hold outlive the list, and Clear resets their owner pointer so that
    // it does not dangle.
    ~LinkedList() { Clear(); }

    int Count() const noexcept { return _count; }
    NodePtr First() const noexcept { return _head; }
    NodePtr Last() const noexcept { return _tail ? _tail->shared_from_this() : nullptr; }

    NodePtr AddFirst(T value) {
        auto node = std::make_shared<Node>(std::move(value));
        InsertFirst(node);
        return node;
    }
    void AddFirst(const NodePtr& node) {
        ValidateNewNode(node);
        InsertFirst(node);
    }
    NodePtr AddLast(T value) {
        auto node = std::make_shared<Node>(std::move(value));
        InsertLast(node);
        return node;
    }
    void AddLast(const NodePtr& node) {
        ValidateNewNode(node);
        InsertLast(node);
    }
    NodePtr AddBefore(const NodePtr& node, T value) {
        // Checked before the new node is built, so a wrong node costs no allocation and changes
        // nothing.
        ValidateNode(node);
        auto fresh = std::make_shared<Node>(std::move(value));
        InsertBefore(node.get(), fresh);
        return fresh;
    }
    // Both checks run before any link is touched, so a throw leaves the list as it was. Passing
    // the same node twice fails the second check, since it is already in a list.
    void AddBefore(const NodePtr& node, const NodePtr& newNode) {
        ValidateNode(node);
        ValidateNewNode(newNode);
        InsertBefore(node.get(), newNode);
    }
    NodePtr AddAfter(const NodePtr& node, T value) {
        ValidateNode(node);
        auto fresh = std::make_shared<Node>(std::move(value));
        InsertAfter(node.get(), fresh);
        return fresh;
    }
    void AddAfter(const NodePtr& node, const NodePtr& newNode) {
        ValidateNode(node);
        ValidateNewNode(newNode);
        InsertAfter(node.get(), newNode);
    }

    // Linear from the head; answers the first match, or null when there is none.
    NodePtr Find(const T& value) const {
        detail::DefaultEqual<T> eq;
        for (Node* n = _head.get(); n; n = n->_next.get())
            if (eq(n->_item, value)) return n->shared_from_this();
        return nullptr;
    }
    NodePtr FindLast(const T& value) const {
        detail::DefaultEqual<T> eq;
        for (Node* n = _tail; n; n = n->_prev)
            if (eq(n->_item, value)) return n->shared_from_this();
        return nullptr;
    }
    bool Contains(const T& value) const { return Find(value) != nullptr; }

    // Removes the first match only; later equal values stay.
    bool Remove(const T& value) {
        NodePtr node = Find(value);
        if (!node) return false;
        Unlink(node.get());
        return true;
    }
    void Remove(const NodePtr& node) {
        ValidateNode(node);
        Unlink(node.get());
    }
    void RemoveFirst() {
        if (!_head) throw InvalidOperationException("The LinkedList is empty.");
        Unlink(_head.get());
    }
    void RemoveLast() {
        if (!_tail) throw InvalidOperationException("The LinkedList is empty.");
        Unlink(_tail);
    }

    // Detaches every node; iterative, so a long chain does not recurse in its destructors.
    void Clear() noexcept {
        // Ownership of the chain moves to a local, which leaves _head null at once.
        NodePtr n = std::move(_head);
        _tail = nullptr;
        while (n) {
            // Taking the next node out before n is let go means each node is destroyed with an
            // empty _next, so its destructor frees nothing further.
            NodePtr next = std::move(n->_next);
            n->_prev = nullptr;
            n->_list = nullptr;
            n = std::move(next);
        }
        _count = 0;
        ++_version;
    }

    void CopyTo(std::span<T> array, int index) const {
        if (index < 0) detail::ThrowNeedNonNegative("index");
        if (static_cast<std::size_t>(index) > array.size())
            throw ArgumentOutOfRangeException("index", "Must be less than or equal to the size of the collection.");
        // The check above ensures index does not exceed the size, so this subtraction cannot wrap.
        // With 5 places, index 3 and 3 nodes, 2 < 3 throws before anything is written. An index
        // equal to the size passes for an empty list.
        if (array.size() - static_cast<std::size_t>(index) < static_cast<std::size_t>(_count))
            throw ArgumentException("Destination array is not long enough to copy all the items in the collection. "
                                    "Check array index and length.");
        for (Node* n = _head.get(); n; n = n->_next.get()) array[static_cast<std::size_t>(index++)] = n->_item;
    }

    iterator begin() { return iterator(this, _head); }
    iterator end() { return iterator(this, nullptr); }
    const_iterator begin() const { return const_iterator(this, _head); }
    const_iterator end() const { return const_iterator(this, nullptr); }
    Enumerator GetEnumerator() { return Enumerator(this); }

private:
    // The owner test rejects nodes of other lists and detached nodes alike, so the private steps
    // may rely on the neighbours being this list's.
    void ValidateNode(const NodePtr& node) const {
        if (!node) throw ArgumentNullException("node");
        if (node->_list != this) throw InvalidOperationException("The LinkedList node does not belong to current LinkedList.");
    }
    // A node has one pair of links, so adding it while it is in a list, even this one, would tear
    // the chain it is in.
    static void ValidateNewNode(const NodePtr& node) {
        if (!node) throw ArgumentNullException("node");
        if (node->_list != nullptr) throw InvalidOperationException("The LinkedList node already belongs to a LinkedList.");
    }

    // The last step of an insertion, run once per node; InsertFirst and InsertLast call it
    // themselves only for an empty list.
    void Attach(Node* node) noexcept {
        node->_list = this;
        ++_count;
        ++_version;
    }
    // In an empty list the node becomes both head and tail. Its own links need no reset, because a
    // node in no list has none.
    void InsertFirst(const NodePtr& node) {
        if (!_head) {
            _head = node;
            _tail = node.get();
            Attach(node.get());
        } else {
            InsertBefore(_head.get(), node);
        }
    }
    void InsertLast(const NodePtr& node) {
        if (!_tail) {
            _head = node;
            _tail = node.get();
            Attach(node.get());
        } else {
            InsertAfter(_tail, node);
        }
    }
    // The tail never changes here, since `at` still follows the new node.
    void InsertBefore(Node* at, const NodePtr& node) {
        NodePtr& owner = at->_prev ? at->_prev->_next : _head;  // the pointer that holds `at`
        node->_prev = at->_prev;
        // The new node must take over `at` before owner is overwritten, or the last reference to
        // `at` could be lost. Inserting B before C in A, C: B takes C from A, A then owns B, and C
        // points back to B.
        node->_next = std::move(owner);
        owner = node;
        at->_prev = node.get();
        Attach(node.get());
    }
    void InsertAfter(Node* at, const NodePtr& node) {
        // The successor moves to the new node before at->_next is replaced; a null successor means
        // `at` was the tail and the new node takes that role.
        node->_next = std::move(at->_next);
        if (node->_next)
            node->_next->_prev = node.get();
        else
            _tail = node.get();
        node->_prev = at;
        at->_next = node;
        Attach(node.get());
    }
    void Unlink(Node* node) noexcept {
        NodePtr keep = node->shared_from_this();  // the chain may hold the last reference
        // The back link or tail is mended first, while node->_next is still set; the move below
        // then hands the successor to the previous node or _head and leaves node->_next null.
        // Removing B from A, B, C: C points back to A, then A owns C. Removing a sole node leaves
        // head and tail null.
        if (node->_next)
            node->_next->_prev = node->_prev;
        else
            _tail = node->_prev;
        (node->_prev ? node->_prev->_next : _head) = std::move(node->_next);
        node->_prev = nullptr;
        node->_list = nullptr;
        --_count;
        ++_version;
    }
    // This list must be empty on entry: the move constructor starts that way and both assignments
    // call Clear first. Raising both versions makes iterators over either list raise at their next
    // check.
    void TakeNodes(LinkedList& other) noexcept {
        _head = std::move(other._head);
        _tail = std::exchange(other._tail, nullptr);
        _count = std::exchange(other._count, 0);
        ++other._version;
        ++_version;
        // Linear in the number of nodes. Without it List() would still name the old list, and
        // ValidateNode would reject nodes that are now here.
        for (Node* n = _head.get(); n; n = n->_next.get()) n->_list = this;
    }

    // Null exactly when _tail is null and _count is 0.
    NodePtr _head;
    // Does not own; the last node is kept alive by the previous node's _next, or by _head when it
    // is the only one.
    Node* _tail = nullptr;
    int _count = 0;
    detail::Version _version = 0;
};

} // namespace System::Collections::Generic
