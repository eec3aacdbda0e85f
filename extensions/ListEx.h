#pragma once
// Small helpers over lists, called as extensions of the list they take first. They work on
// std::vector and on the runtime's System::Collections::Generic::List alike (and, where a
// helper takes a collection, on HashSet and LinkedList).

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/CollectionPool.h"
#include "engine/Object.h"
#include "engine/Random.h"
#include "runtime/Collections/LinkedList.h"
#include "runtime/Collections/List.h"
#include "runtime/Enumerable.h"
#include "runtime/Exception.h"

namespace ModuleRuntime::Extensions::ListEx {

namespace Detail {

template <class L>
concept DotNetList = requires(const L& list) {
    { list.Count() } -> std::convertible_to<int>;
};

template <class L>
int CountOf(const L& list) {
    if constexpr (DotNetList<L>) return list.Count();
    else return static_cast<int>(list.size());
}

template <class T>
struct IsNullable : std::is_pointer<T> {};
template <class T>
struct IsNullable<std::shared_ptr<T>> : std::true_type {};

template <class L>
decltype(auto) At(L& list, int index) {
    if constexpr (DotNetList<std::remove_const_t<L>>) return list[index];
    else return list[static_cast<std::size_t>(index)];
}

// C#'s indexer set on a List is a counted change; a plain write elsewhere.
template <class L, class V>
void Write(L& list, int index, V&& value) {
    if constexpr (requires { list.SetItem(index, std::forward<V>(value)); })
        list.SetItem(index, std::forward<V>(value));
    else
        list[static_cast<std::size_t>(index)] = std::forward<V>(value);
}

template <class L>
void RemoveAtIndex(L& list, int index) {
    if constexpr (requires { list.RemoveAt(index); })
        list.RemoveAt(index);
    else
        list.erase(list.begin() + index);
}

template <class L>
void Exchange(L& list, int i, int j) {
    auto held = At(list, i);
    Write(list, i, At(list, j));
    Write(list, j, std::move(held));
}

template <class L>
using ElementOf = std::remove_cvref_t<decltype(At(std::declval<L&>(), 0))>;

// Adds to any collection: List/HashSet Add, LinkedList AddLast, std containers push_back or
// insert.
template <class C, class V>
void CollectionAdd(C& collection, V&& value) {
    if constexpr (requires { collection.Add(std::forward<V>(value)); })
        (void)collection.Add(std::forward<V>(value));
    else if constexpr (requires { collection.AddLast(std::forward<V>(value)); })
        (void)collection.AddLast(std::forward<V>(value));
    else if constexpr (requires { collection.push_back(std::forward<V>(value)); })
        collection.push_back(std::forward<V>(value));
    else
        collection.insert(std::forward<V>(value));
}

// The element types C# calls references: pointers, shared pointers and engine handles.
template <class T>
struct IsReferenceType : IsNullable<T> {};
template <class T>
struct IsReferenceType<Engine::Ref<T>> : std::true_type {};

// An engine handle compares equal to null once its object is destroyed.
template <class T>
bool IsNullOrDestroyed(const T& value) {
    return value == nullptr;
}

template <class Seq>
struct SequenceElementOf {
    using type = std::remove_cvref_t<decltype(*std::begin(std::declval<const Seq&>()))>;
};
template <class S>
struct SequenceElementOf<std::shared_ptr<S>> {
    using type = typename S::value_type;
};

// A list held by a lazy walk: shared, or borrowed from an lvalue.
template <class L>
std::shared_ptr<L> Hold(L& list) {
    return std::shared_ptr<L>(std::shared_ptr<void>(), &list);
}
template <class L>
std::shared_ptr<L> Hold(std::shared_ptr<L> list) {
    return list;
}

// The deferred actions of one SafeForEach enumeration.
using Modifications = System::Collections::Generic::List<std::function<void()>>;

// Runs the deferred actions in order; one that fails stops the rest.
inline void RunModifications(Modifications& modifications) {
    for (auto& modification : modifications) {
        if (!modification) throw System::NullReferenceException();
        modification();
    }
}

template <class T, class F>
class SafeListWalk final
    : public System::Collections::Generic::Enumerable<SafeListWalk<T, F>, T> {
    using ListT = System::Collections::Generic::List<T>;

public:
    SafeListWalk(std::shared_ptr<ListT> list, F action) : _list(std::move(list)), _action(std::move(action)) {}

    class Enumerator {
    public:
        using value_type = T;
        explicit Enumerator(std::shared_ptr<const SafeListWalk> seq) : _seq(std::move(seq)) {}
        bool MoveNext() {
            if (_ended) return false;
            try {
                if (!_modifications) {
                    _modifications.emplace();
                    if (!_seq->_list) throw System::NullReferenceException();
                    _it = std::as_const(*_seq->_list).begin();
                } else {
                    ++_it;  // a change to the list fails here, as the list's own walk does
                }
                if (_it != std::as_const(*_seq->_list).end()) {
                    T element = *_it;
                    std::invoke(_seq->_action, std::as_const(element), *_modifications);
                    _current = std::move(element);
                    return true;
                }
                _ended = true;  // the list's walk is over before the deferred actions run
                RunModifications(*_modifications);
                return false;
            } catch (...) {
                _ended = true;
                throw;
            }
        }
        const T& Current() const noexcept { return _current; }
        void Dispose() noexcept { _ended = true; }
        void Reset() { throw System::NotSupportedException(); }

    private:
        std::shared_ptr<const SafeListWalk> _seq;
        std::optional<Modifications> _modifications;
        typename ListT::const_iterator _it{};
        T _current{};
        bool _ended = false;
    };

    Enumerator Enumerate() const { return Enumerator(this->Self()); }

private:
    std::shared_ptr<ListT> _list;
    F _action;
};

template <class T, class F>
class SafeLinkedListWalk final
    : public System::Collections::Generic::Enumerable<SafeLinkedListWalk<T, F>, T> {
    using ListT = System::Collections::Generic::LinkedList<T>;
    using NodePtr = typename ListT::NodePtr;

public:
    SafeLinkedListWalk(std::shared_ptr<ListT> list, F action) : _list(std::move(list)), _action(std::move(action)) {}

    class Enumerator {
    public:
        using value_type = T;
        explicit Enumerator(std::shared_ptr<const SafeLinkedListWalk> seq) : _seq(std::move(seq)) {}
        bool MoveNext() {
            if (_ended) return false;
            try {
                if (!_modifications) {
                    _modifications.emplace();
                    if (!_seq->_list) throw System::NullReferenceException();
                    _node = _seq->_list->First();
                }
                if (_node) {
                    // The successor is taken first, so the callback may remove this node.
                    NodePtr node = std::exchange(_node, _node->Next());
                    std::invoke(_seq->_action, std::as_const(node->Value()), *_modifications);
                    _current = node->Value();
                    return true;
                }
                _ended = true;
                RunModifications(*_modifications);
                return false;
            } catch (...) {
                _node.reset();
                _ended = true;
                throw;
            }
        }
        const T& Current() const noexcept { return _current; }
        void Dispose() noexcept {
            _node.reset();
            _ended = true;
        }
        void Reset() { throw System::NotSupportedException(); }

    private:
        std::shared_ptr<const SafeLinkedListWalk> _seq;
        std::optional<Modifications> _modifications;
        NodePtr _node;
        T _current{};
        bool _ended = false;
    };

    Enumerator Enumerate() const { return Enumerator(this->Self()); }

private:
    std::shared_ptr<ListT> _list;
    F _action;
};

template <class L>
struct SafeWalkOf;
template <class T>
struct SafeWalkOf<System::Collections::Generic::List<T>> {
    template <class F>
    using type = SafeListWalk<T, F>;
};
template <class T>
struct SafeWalkOf<System::Collections::Generic::LinkedList<T>> {
    template <class F>
    using type = SafeLinkedListWalk<T, F>;
};

// The shuffle both helper classes share: for every position, a partner drawn over the whole
// list from the engine's shared generator (exactly count draws; replays rely on them).
template <class L>
void ShuffleWithSharedGenerator(L& list) {
    const int count = CountOf(list);
    for (int i = 0; i < count; ++i) {
        int j = Engine::Random::Range(0, count);
        Exchange(list, i, j);
    }
}

} // namespace Detail

// The list of deferred actions a SafeForEach callback appends to.
using Detail::Modifications;

// A lazy walk of a List or LinkedList (borrowed from an lvalue, or shared) whose callback
// asks for changes by appending actions to the deferred list; they run, in order, once the
// walk has produced its last element. An enumeration released early runs none of them.
// List: a change made to the list directly during the walk fails the next step with the
// list's modification error. LinkedList: the successor is remembered before the callback, so
// removing the current node does not break the walk.
template <class L, class F>
auto SafeForEach(L&& list, F action) {
    using K = std::remove_cvref_t<decltype(*Detail::Hold(list))>;
    using Walk = typename Detail::SafeWalkOf<K>::template type<F>;
    static_assert(std::invocable<const F&, const typename K::value_type&, Modifications&>,
                  "the action takes an element and the list of deferred actions");
    return std::make_shared<Walk>(Detail::Hold(std::forward<L>(list)), std::move(action));
}

// Grows the capacity to `capacity`; never shrinks it.
template <class L>
void Reserve(L& array, int capacity) {
    if constexpr (Detail::DotNetList<L>) {
        if (array.Capacity() < capacity) array.SetCapacity(capacity);
    } else {
        if (capacity > 0 && array.capacity() < static_cast<std::size_t>(capacity))
            array.reserve(static_cast<std::size_t>(capacity));
    }
}

// In place: each position i in turn exchanged with a position drawn over the whole list, so
// exactly count draws come from the engine's shared generator. Not Fisher-Yates (it is biased),
// kept so because replays depend on the draws.
template <class L>
void Shuffle(L& array) {
    Detail::ShuffleWithSharedGenerator(array);
}

// Removes null entries and destroyed engine objects, from the last index down.
template <class L>
void RemoveNull(L& list) {
    using T = Detail::ElementOf<L>;
    static_assert(Detail::IsReferenceType<T>::value, "RemoveNull takes a list of a reference type");
    for (int i = Detail::CountOf(list) - 1; i >= 0; --i)
        if (Detail::IsNullOrDestroyed(Detail::At(list, i))) Detail::RemoveAtIndex(list, i);
}

// Removes repeated values, the kept ones in their order: by default the last occurrence of
// each value stays, with removeForward the first.
template <class L>
void RemoveDuplicate(L& list, bool removeForward = false) {
    using T = Detail::ElementOf<L>;
    auto seen = Engine::Pool::HashSetPool<T>::Get();
    if (!removeForward) {
        for (int i = Detail::CountOf(list) - 1; i >= 0; --i)
            if (!seen->Add(Detail::At(list, i))) Detail::RemoveAtIndex(list, i);
    } else if (Detail::CountOf(list) > 0) {
        for (int i = 0; i < Detail::CountOf(list);) {
            if (!seen->Add(Detail::At(list, i)))
                Detail::RemoveAtIndex(list, i);
            else
                ++i;
        }
    }
}

// Appends `value` unless the list already holds an equal element.
template <class L, class V>
void AddUnique(L& list, V&& value) {
    if constexpr (Detail::DotNetList<L>) {
        if (!list.Contains(value)) list.Add(std::forward<V>(value));
    } else {
        if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::forward<V>(value));
    }
}

// The first index whose stored element equals `element` (the stored element is asked), or
// -1. The count is read again before each comparison. A null stored element met before the
// match raises NullReferenceException, as asking it would.
template <class L, class V>
int IndexOf(const L& list, const V& element) {
    for (int i = 0; i < Detail::CountOf(list); ++i) {
        const auto& stored = [&]() -> decltype(auto) {
            if constexpr (Detail::DotNetList<L>) return list[i];
            else return list[static_cast<std::size_t>(i)];
        }();
        if constexpr (Detail::IsNullable<std::remove_cvref_t<decltype(stored)>>::value) {
            if (stored == nullptr) throw System::NullReferenceException();
        }
        if (stored == element) return i;
    }
    return -1;
}


// Adds the elements of `items` (any range, or a shared sequence) to the collection, each
// value once: only repeats within `items` are skipped, so an element the collection already
// holds is added again.
template <class C, class Seq>
void AddRangeUnique(C& collection, const Seq& items) {
    using T = typename Detail::SequenceElementOf<Seq>::type;
    auto seen = Engine::Pool::HashSetPool<T>::Get();
    auto visit = [&](const T& item) {
        if (seen->Contains(item)) return;
        Detail::CollectionAdd(collection, item);
        seen->Add(item);
    };
    if constexpr (requires { items.get(); }) {
        if (!items) throw System::NullReferenceException();
        auto e = items->Enumerate();
        try {
            while (e.MoveNext()) visit(e.Current());
        } catch (...) {
            e.Dispose();
            throw;
        }
        e.Dispose();
    } else {
        for (const auto& item : items) visit(item);
    }
}

// Exchanges two elements. False (nothing done) for a null list or an index outside it; true
// without a change when the indexes are equal.
template <class L>
bool SwapAtSpecifiedIndex(L& array, int sourceIndex, int targetIndex) {
    const int count = Detail::CountOf(array);
    if (sourceIndex < 0 || count == 0 || targetIndex < 0 || sourceIndex >= count || targetIndex >= count) return false;
    if (sourceIndex == targetIndex) return true;
    Detail::Exchange(array, sourceIndex, targetIndex);
    return true;
}
template <class L>
bool SwapAtSpecifiedIndex(L* array, int sourceIndex, int targetIndex) {
    return array != nullptr && SwapAtSpecifiedIndex(*array, sourceIndex, targetIndex);
}

} // namespace ModuleRuntime::Extensions::ListEx
