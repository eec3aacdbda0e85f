#pragma once
// Sequences as C# has them: an IEnumerable<T> hands out a fresh IEnumerator<T> for every
// enumeration (MoveNext, Current, Dispose; Reset is not supported). Sequences are shared
// objects (std::shared_ptr), as C#'s are references; an enumerator keeps its sequence alive.
//
// Two roads through a sequence:
// - the interface: GetEnumerator() allocates one enumerator and every step is a virtual call;
// - the concrete type: the adapters and the extension operators are final classes with a
//   nested Enumerator type, and Enumerate() hands it out by value, so a chain of operators
//   over a concrete source is one object without virtual calls.
// begin()/end() give a single-pass input range over either road (range-for, std::ranges);
// the iterator disposes its enumerator at the end, on an early exit and on an exception.
// C++20 views are not used: a view caches its begin and cannot dispose an inner enumerator.
//
// An untyped sequence (C#'s non-generic IEnumerable) is a sequence of
// std::shared_ptr<System::Object>, values boxed (runtime/Boxing.h).

#include <concepts>
#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/Collections/LinkedList.h"
#include "runtime/Collections/List.h"
#include "runtime/Exception.h"
#include "runtime/Object.h"

namespace System::Collections::Generic {

template <class T>
class IEnumerator {
public:
    using value_type = T;
    virtual ~IEnumerator() = default;
    // Steps to the next element; false once the sequence has ended.
    virtual bool MoveNext() = 0;
    // The element the last successful step reached; T's default before the first step. The
    // reference is good until the next step, or until the container below changes.
    virtual const T& Current() const = 0;
    // Releases what the enumeration holds. Safe to call more than once.
    virtual void Dispose() noexcept = 0;
    virtual void Reset() { throw NotSupportedException(); }
};

// A move-only handle on an enumerator from the interface road. Disposes it when dropped.
template <class T>
class AnyEnumerator {
public:
    using value_type = T;
    AnyEnumerator() = default;
    explicit AnyEnumerator(std::unique_ptr<IEnumerator<T>> inner) noexcept : _inner(std::move(inner)) {}
    AnyEnumerator(AnyEnumerator&& other) noexcept
        : _inner(std::move(other._inner)), _disposed(std::exchange(other._disposed, true)) {}
    AnyEnumerator& operator=(AnyEnumerator&& other) noexcept {
        if (this != &other) {
            Dispose();
            _inner = std::move(other._inner);
            _disposed = std::exchange(other._disposed, true);
        }
        return *this;
    }
    ~AnyEnumerator() { Dispose(); }

    bool MoveNext() { return Checked().MoveNext(); }
    const T& Current() const { return Checked().Current(); }
    void Dispose() noexcept {
        if (!_disposed && _inner) {
            _disposed = true;
            _inner->Dispose();
        }
    }
    void Reset() { Checked().Reset(); }

private:
    IEnumerator<T>& Checked() const {
        if (!_inner) throw NullReferenceException();
        return *_inner;
    }
    std::unique_ptr<IEnumerator<T>> _inner;
    bool _disposed = false;
};

namespace detail {

// The single-pass iterator of begin()/end(). It takes the first step when made.
template <class E>
class EnumIterator {
public:
    using value_type = std::remove_cvref_t<decltype(std::declval<const E&>().Current())>;
    using difference_type = std::ptrdiff_t;
    using reference = const value_type&;
    using iterator_concept = std::input_iterator_tag;

    EnumIterator() = default;
    explicit EnumIterator(E enumerator) : _e(std::move(enumerator)) {
        try {
            _live = _e->MoveNext();
        } catch (...) {
            Finish();
            throw;
        }
        if (!_live) Finish();
    }
    EnumIterator(EnumIterator&& other) noexcept
        : _e(std::move(other._e)), _live(std::exchange(other._live, false)), _done(std::exchange(other._done, true)) {}
    EnumIterator& operator=(EnumIterator&& other) noexcept {
        if (this != &other) {
            Finish();
            _e = std::move(other._e);
            _live = std::exchange(other._live, false);
            _done = std::exchange(other._done, true);
        }
        return *this;
    }
    ~EnumIterator() { Finish(); }

    reference operator*() const { return _e->Current(); }
    EnumIterator& operator++() {
        try {
            _live = _e->MoveNext();
        } catch (...) {
            _live = false;
            Finish();
            throw;
        }
        if (!_live) Finish();
        return *this;
    }
    void operator++(int) { ++*this; }
    friend bool operator==(const EnumIterator& it, std::default_sentinel_t) noexcept { return !it._live; }

private:
    void Finish() noexcept {
        if (_e && !_done) {
            _done = true;
            _e->Dispose();
        }
    }
    std::optional<E> _e;
    bool _live = false;
    bool _done = false;
};

// A concrete enumerator behind the interface.
template <class E, class T>
class VirtualEnumerator final : public IEnumerator<T> {
public:
    explicit VirtualEnumerator(E e) : _e(std::move(e)) {}
    ~VirtualEnumerator() override { _e.Dispose(); }
    bool MoveNext() override { return _e.MoveNext(); }
    const T& Current() const override { return _e.Current(); }
    void Dispose() noexcept override { _e.Dispose(); }
    void Reset() override { _e.Reset(); }

private:
    E _e;
};

} // namespace detail

template <class T>
class IEnumerable : public std::enable_shared_from_this<IEnumerable<T>> {
public:
    using value_type = T;
    using Enumerator = AnyEnumerator<T>;

    virtual ~IEnumerable() = default;
    virtual std::unique_ptr<IEnumerator<T>> GetEnumerator() const = 0;

    // Concrete sequences hide these with their own enumerator type.
    Enumerator Enumerate() const { return Enumerator(GetEnumerator()); }
    detail::EnumIterator<Enumerator> begin() const { return detail::EnumIterator<Enumerator>(Enumerate()); }
    std::default_sentinel_t end() const noexcept { return {}; }
};

// Base of the concrete sequences: Derived has a nested Enumerator and Enumerate(); this
// puts them behind the interface and gives the concrete begin(). Derived is made by
// std::make_shared (its enumerators share it).
template <class Derived, class T>
class Enumerable : public IEnumerable<T> {
public:
    std::unique_ptr<IEnumerator<T>> GetEnumerator() const final {
        using E = typename Derived::Enumerator;
        return std::make_unique<detail::VirtualEnumerator<E, T>>(static_cast<const Derived*>(this)->Enumerate());
    }
    auto begin() const {
        using E = typename Derived::Enumerator;
        return detail::EnumIterator<E>(static_cast<const Derived*>(this)->Enumerate());
    }
    using IEnumerable<T>::end;

protected:
    std::shared_ptr<const Derived> Self() const {
        return std::static_pointer_cast<const Derived>(this->shared_from_this());
    }
};

// A sequence type: derives from IEnumerable of its value_type.
template <class S>
concept Sequence = requires { typename S::value_type; } &&
                   std::derived_from<std::remove_const_t<S>, IEnumerable<typename S::value_type>>;

namespace detail {

template <class C> struct IsAdaptable : std::false_type {};
template <class T> struct IsAdaptable<List<T>> : std::true_type {};
template <class T, class A> struct IsAdaptable<std::vector<T, A>> : std::true_type {};
template <class T> struct IsAdaptable<LinkedList<T>> : std::true_type {};
template <class C> struct IsStdVector : std::false_type {};
template <class T, class A> struct IsStdVector<std::vector<T, A>> : std::true_type {};

// Walks a container through its checked const_iterator: a structural change of a List or
// LinkedList fails the next step with the container's modification error, as C#'s do.
template <class C>
class CheckedWalk {
public:
    using T = typename C::value_type;
    explicit CheckedWalk(const C* c) : _c(c) {}
    bool MoveNext() {
        if (_state == 0) {
            if (!_c) throw NullReferenceException();
            _it = _c->begin();
            _state = 1;
        } else if (_state == 1) {
            ++_it;
        } else {
            return false;
        }
        if (_it == _c->end()) {
            _state = 2;
            return false;
        }
        return true;
    }
    const T& Current() const { return _state == 1 ? *_it : _none; }

private:
    const C* _c;
    typename C::const_iterator _it{};
    int _state = 0;  // 0 before the first step, 1 on an element, 2 after the last
    T _none{};
};

// std::vector has no change counter: walk by index, the bound read again at every step, so
// growing or shrinking the vector between steps never reads outside it.
template <class C>
class IndexWalk {
public:
    using T = typename C::value_type;
    explicit IndexWalk(const C* c) : _c(c) {}
    bool MoveNext() {
        if (!_c) throw NullReferenceException();
        if (_next < _c->size()) {
            ++_next;
            return true;
        }
        _next = _c->size() + 1;
        return false;
    }
    const T& Current() const {
        if (_next >= 1 && _next - 1 < _c->size()) return (*_c)[_next - 1];
        return _none;
    }

private:
    const C* _c;
    std::size_t _next = 0;  // one past the current element
    T _none{};
};

} // namespace detail

// The sequence of a List, std::vector or LinkedList, shared, owned or borrowed.
template <class C>
class ContainerEnumerable final : public Enumerable<ContainerEnumerable<C>, typename C::value_type> {
    using T = typename C::value_type;
    using Walk = std::conditional_t<detail::IsStdVector<C>::value, detail::IndexWalk<C>, detail::CheckedWalk<C>>;

public:
    explicit ContainerEnumerable(std::shared_ptr<const C> container) : _container(std::move(container)) {}

    class Enumerator {
    public:
        using value_type = T;
        explicit Enumerator(std::shared_ptr<const ContainerEnumerable> seq)
            : _seq(std::move(seq)), _walk(_seq->_container.get()) {}
        bool MoveNext() { return _walk.MoveNext(); }
        const T& Current() const { return _walk.Current(); }
        void Dispose() noexcept {}
        void Reset() { throw NotSupportedException(); }

    private:
        std::shared_ptr<const ContainerEnumerable> _seq;
        Walk _walk;
    };

    Enumerator Enumerate() const { return Enumerator(this->Self()); }

private:
    std::shared_ptr<const C> _container;
};

// A shared container: the sequence keeps it alive. A null pointer fails at the first step.
template <class C>
    requires detail::IsAdaptable<std::remove_const_t<C>>::value
auto AsEnumerable(std::shared_ptr<C> container) {
    using K = std::remove_const_t<C>;
    return std::make_shared<ContainerEnumerable<K>>(std::shared_ptr<const K>(std::move(container)));
}

// An lvalue is borrowed (it must outlive every enumeration, as with a reference view); an
// rvalue is moved into the sequence, which owns it.
template <class C>
    requires detail::IsAdaptable<std::remove_cvref_t<C>>::value
auto AsEnumerable(C&& container) {
    using K = std::remove_cvref_t<C>;
    if constexpr (std::is_lvalue_reference_v<C>)
        return std::make_shared<ContainerEnumerable<K>>(std::shared_ptr<const K>(std::shared_ptr<void>(), &container));
    else
        return std::make_shared<ContainerEnumerable<K>>(std::make_shared<const K>(std::move(container)));
}

} // namespace System::Collections::Generic

namespace System::Collections {
// C#'s non-generic sequence: elements of any type as objects, value types boxed.
using IEnumerable = Generic::IEnumerable<std::shared_ptr<Object>>;
using IEnumerator = Generic::IEnumerator<std::shared_ptr<Object>>;
} // namespace System::Collections
