#pragma once
// Sequence operators for game code, in chains: Examine(PrependWith(AsEnumerable(v), 0), f).
//
// The lazy operators (Examine, Convert, FilterCast, PrependWith, PrependIf, AppendWith,
// AppendIf) only record their arguments; every enumeration of the result starts afresh,
// calls the held functions again and owns the enumerators it opens, releasing them at their
// end, on an early release and when an exception passes. Nothing is validated at the call:
// a null source, sequence or function fails at the step that first needs it.
//
// Each result is a final class over the concrete type of its source, so a chain over a
// concrete source enumerates without virtual calls; it is also an IEnumerable<T> for code
// that holds the interface.
//
// Which form a prepend/append argument takes: a value of exactly T is the item; otherwise a
// shared sequence of T is the sequence; otherwise something callable with no arguments that
// gives a T is the function; anything else convertible to T is the item. A condition is the
// flag only when it is exactly bool (a captureless lambda converts to bool, so anything else
// callable is a predicate).
//
// The eager operators (ForEach, AddRange, Populate, Sort) do all their work before they
// return. Sorts go through the runtime's List::Sort: safe against a comparison that is not
// a consistent order, NaN first for floating point.

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "runtime/Boxing.h"
#include "runtime/Collections/List.h"
#include "runtime/Enumerable.h"
#include "runtime/Exception.h"

namespace ModuleRuntime::Extensions::LinqExtensions {

namespace Detail {

using System::Collections::Generic::Enumerable;
using System::Collections::Generic::IEnumerable;
using System::Collections::Generic::Sequence;

template <class S>
using Element = typename S::value_type;

// A held function that can be empty (std::function, a function pointer) fails as C#'s null
// delegate does, at its first call.
template <class F>
void CheckCallable(const F& f) {
    if constexpr (std::is_pointer_v<F> || std::is_member_pointer_v<F>) {
        if (f == nullptr) throw System::NullReferenceException();
    } else if constexpr (requires { { f == nullptr } -> std::convertible_to<bool>; }) {
        if (f == nullptr) throw System::NullReferenceException();
    }
}

template <class P>
const P& CheckedSource(const std::shared_ptr<const P>& p) {
    if (!p) throw System::NullReferenceException();
    return *p;
}

template <class E>
void Release(std::optional<E>& e) noexcept {
    if (e) {
        e->Dispose();
        e.reset();
    }
}

template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {
    using element = T;
};

// A shared sequence whose elements are T.
template <class A, class T>
constexpr bool IsSequenceOf() {
    using D = std::remove_cvref_t<A>;
    if constexpr (IsSharedPtr<D>::value) {
        using S = std::remove_const_t<typename IsSharedPtr<D>::element>;
        if constexpr (Sequence<S>)
            return std::is_same_v<Element<S>, T>;
        else
            return false;
    } else {
        return false;
    }
}

// ---- Examine ----

template <class S, class F>
class ExamineSequence final : public Enumerable<ExamineSequence<S, F>, Element<S>> {
    using T = Element<S>;

public:
    ExamineSequence(std::shared_ptr<const S> source, F action) : _source(std::move(source)), _action(std::move(action)) {}

    class Enumerator {
    public:
        using value_type = T;
        explicit Enumerator(std::shared_ptr<const ExamineSequence> seq) : _seq(std::move(seq)) {}
        bool MoveNext() {
            if (!_source) [[unlikely]] {
                if (_ended) return false;
                Start();
            }
            try {
                if (!_source->MoveNext()) [[unlikely]] {
                    Release(_source);
                    _ended = true;
                    return false;
                }
                // The action sees a copy; the element becomes current only once it returned.
                if constexpr (std::is_trivially_copyable_v<T>) {
                    const T copy = _source->Current();
                    CheckCallable(_seq->_action);
                    std::invoke(_seq->_action, copy);
                    _current = copy;
                } else {
                    _scratch = _source->Current();
                    CheckCallable(_seq->_action);
                    std::invoke(_seq->_action, std::as_const(_scratch));
                    using std::swap;
                    swap(_current, _scratch);
                }
                return true;
            } catch (...) {
                Release(_source);
                _ended = true;
                throw;
            }
        }
        const T& Current() const noexcept { return _current; }
        void Dispose() noexcept {
            Release(_source);
            _ended = true;
        }
        void Reset() { throw System::NotSupportedException(); }

    private:
        [[gnu::noinline]] void Start() {
            try {
                _source.emplace(CheckedSource(_seq->_source).Enumerate());
            } catch (...) {
                _ended = true;
                throw;
            }
        }
        std::shared_ptr<const ExamineSequence> _seq;
        std::optional<typename S::Enumerator> _source;
        T _current{};
        [[no_unique_address]] std::conditional_t<std::is_trivially_copyable_v<T>, std::monostate, T> _scratch{};
        bool _ended = false;
    };

    Enumerator Enumerate() const { return Enumerator(this->Self()); }

private:
    std::shared_ptr<const S> _source;
    F _action;
};

// ---- Convert and FilterCast over an untyped source ----

// An element of an untyped source as an object (a sequence of shared objects of a derived
// type is untyped too).
template <class E>
decltype(auto) AsObject(const E& e) {
    if constexpr (std::is_same_v<E, std::shared_ptr<System::Object>>)
        return (e);
    else
        return std::shared_ptr<System::Object>(e);
}

template <class S>
concept UntypedSequence = Sequence<S> && std::convertible_to<const Element<S>&, std::shared_ptr<System::Object>>;

template <class S, class F>
class ConvertSequence final
    : public Enumerable<ConvertSequence<S, F>,
                        std::decay_t<std::invoke_result_t<const F&, const std::shared_ptr<System::Object>&>>> {
    using T = std::decay_t<std::invoke_result_t<const F&, const std::shared_ptr<System::Object>&>>;

public:
    ConvertSequence(std::shared_ptr<const S> source, F converter)
        : _source(std::move(source)), _converter(std::move(converter)) {}

    class Enumerator {
    public:
        using value_type = T;
        explicit Enumerator(std::shared_ptr<const ConvertSequence> seq) : _seq(std::move(seq)) {}
        bool MoveNext() {
            if (_ended) return false;
            try {
                if (!_source) _source.emplace(CheckedSource(_seq->_source).Enumerate());
                if (!_source->MoveNext()) {
                    Release(_source);
                    _ended = true;
                    return false;
                }
                CheckCallable(_seq->_converter);
                _current = std::invoke(_seq->_converter, AsObject(_source->Current()));
                return true;
            } catch (...) {
                Release(_source);
                _ended = true;
                throw;
            }
        }
        const T& Current() const noexcept { return _current; }
        void Dispose() noexcept {
            Release(_source);
            _ended = true;
        }
        void Reset() { throw System::NotSupportedException(); }

    private:
        std::shared_ptr<const ConvertSequence> _seq;
        std::optional<typename S::Enumerator> _source;
        T _current{};
        bool _ended = false;
    };

    Enumerator Enumerate() const { return Enumerator(this->Self()); }

private:
    std::shared_ptr<const S> _source;
    F _converter;
};

// FilterCast<T>: a class derived from System::Object gives shared pointers to it (derived
// types included); any other T is a value type, found in boxes of exactly T.
template <class T>
struct CastTarget {
    static constexpr bool isObject = std::is_class_v<T> && std::is_base_of_v<System::Object, T>;
    using Result = std::conditional_t<isObject, std::shared_ptr<T>, T>;
};
template <class T>
struct CastTarget<std::shared_ptr<T>> : CastTarget<T> {};

template <class S, class Target>
class FilterCastSequence final : public Enumerable<FilterCastSequence<S, Target>, typename CastTarget<Target>::Result> {
    using Cast = CastTarget<Target>;
    using T = typename Cast::Result;

public:
    explicit FilterCastSequence(std::shared_ptr<const S> source) : _source(std::move(source)) {}

    class Enumerator {
    public:
        using value_type = T;
        explicit Enumerator(std::shared_ptr<const FilterCastSequence> seq) : _seq(std::move(seq)) {}
        bool MoveNext() {
            if (_ended) return false;
            try {
                if (!_source) _source.emplace(CheckedSource(_seq->_source).Enumerate());
                while (_source->MoveNext()) {
                    const auto& element = _source->Current();
                    if constexpr (Cast::isObject) {
                        using U = std::remove_cv_t<typename IsSharedPtr<T>::element>;
                        if (auto hit = std::dynamic_pointer_cast<U>(AsObject(element))) {
                            _current = std::move(hit);
                            return true;
                        }
                    } else {
                        if (const T* value = System::Unbox<T>(AsObject(element).get())) {
                            _current = *value;
                            return true;
                        }
                    }
                }
                Release(_source);
                _ended = true;
                return false;
            } catch (...) {
                Release(_source);
                _ended = true;
                throw;
            }
        }
        const T& Current() const noexcept { return _current; }
        void Dispose() noexcept {
            Release(_source);
            _ended = true;
        }
        void Reset() { throw System::NotSupportedException(); }

    private:
        std::shared_ptr<const FilterCastSequence> _seq;
        std::optional<typename S::Enumerator> _source;
        T _current{};
        bool _ended = false;
    };

    Enumerator Enumerate() const { return Enumerator(this->Self()); }

private:
    std::shared_ptr<const S> _source;
};

// ---- Prepend and append ----

// Conditions, evaluated once per enumeration that reaches them.
struct AlwaysCond {
    template <class Src>
    bool Eval(const Src&) const {
        return true;
    }
};
struct FlagCond {
    bool value;
    template <class Src>
    bool Eval(const Src&) const {
        return value;
    }
};
template <class C>
struct PredicateCond {
    C condition;
    template <class Src>
    bool Eval(const Src&) const {
        CheckCallable(condition);
        return static_cast<bool>(std::invoke(condition));
    }
};
template <class C>
struct SourcePredicateCond {
    C condition;
    template <class Src>
    bool Eval(const Src& source) const {
        CheckCallable(condition);
        return static_cast<bool>(std::invoke(condition, source));
    }
};

// The prepended or appended part.
template <class T>
struct ItemPart {
    T item;
    void Produce(T& current) const { current = item; }
};
template <class F>
struct FunctionPart {
    F function;
    template <class T>
    void Produce(T& current) const {
        CheckCallable(function);
        current = std::invoke(function);
    }
};
template <class P>
struct SequencePart {
    std::shared_ptr<const P> sequence;
    using Enumerator = typename P::Enumerator;
    Enumerator Start() const { return CheckedSource(sequence).Enumerate(); }
};

template <class Part>
struct PartState {
    using type = std::monostate;
};
template <class P>
struct PartState<SequencePart<P>> {
    using type = std::optional<typename P::Enumerator>;
};
template <class Part>
constexpr bool IsSequencePart = !std::is_same_v<typename PartState<Part>::type, std::monostate>;

template <class S, class Cond, class Part, bool Prepend>
class JoinSequence final : public Enumerable<JoinSequence<S, Cond, Part, Prepend>, Element<S>> {
    using T = Element<S>;

public:
    JoinSequence(std::shared_ptr<const S> source, Cond condition, Part part)
        : _source(std::move(source)), _condition(std::move(condition)), _part(std::move(part)) {}

    class Enumerator {
        enum class State : std::uint32_t { NotStarted, PartSingle, PartSequence, Source, Ended };

    public:
        using value_type = T;
        explicit Enumerator(std::shared_ptr<const JoinSequence> seq) : _seq(std::move(seq)) {}
        bool MoveNext() {
            // The common step, inside the source, stays small enough to inline into the
            // consumer; every other step goes through the state machine.
            if (_state == State::Source) [[likely]] {
                try {
                    if (_sourceEnumerator->MoveNext()) [[likely]] {
                        _current = _sourceEnumerator->Current();
                        return true;
                    }
                } catch (...) {
                    Fail();
                    throw;
                }
                return SourceEnded();
            }
            return SlowStep();
        }
        const T& Current() const noexcept { return _current; }
        void Dispose() noexcept {
            ReleaseAll();
            _state = State::Ended;
        }
        void Reset() { throw System::NotSupportedException(); }

    private:
        [[gnu::noinline]] void Fail() noexcept {
            ReleaseAll();
            _state = State::Ended;
        }
        [[gnu::noinline]] bool SourceEnded() {
            try {
                Release(_sourceEnumerator);
                if constexpr (Prepend) {
                    _state = State::Ended;
                    return false;
                } else {
                    if (EnterPart()) return true;
                    return Step();
                }
            } catch (...) {
                Fail();
                throw;
            }
        }
        [[gnu::noinline]] bool SlowStep() {
            if (_state == State::Ended) return false;
            try {
                return Step();
            } catch (...) {
                Fail();
                throw;
            }
        }
        bool Step() {
            for (;;) {
                switch (_state) {
                    case State::NotStarted:
                        if constexpr (Prepend) {
                            if (EnterPart()) return true;
                        } else {
                            StartSource();
                        }
                        break;
                    case State::PartSingle:
                        if constexpr (Prepend) {
                            StartSource();
                            break;
                        } else {
                            _state = State::Ended;
                            return false;
                        }
                    case State::PartSequence:
                        if constexpr (IsSequencePart<Part>) {
                            if (_partEnumerator->MoveNext()) {
                                _current = _partEnumerator->Current();
                                return true;
                            }
                            Release(_partEnumerator);
                        }
                        if constexpr (Prepend) {
                            StartSource();
                            break;
                        } else {
                            _state = State::Ended;
                            return false;
                        }
                    case State::Source:
                        if (_sourceEnumerator->MoveNext()) {
                            _current = _sourceEnumerator->Current();
                            return true;
                        }
                        Release(_sourceEnumerator);
                        if constexpr (Prepend) {
                            _state = State::Ended;
                            return false;
                        } else {
                            if (EnterPart()) return true;
                        }
                        break;
                    case State::Ended:
                        return false;
                }
            }
        }

        // Decides on the part. True when that produced the current element; otherwise the
        // state names where the step goes on.
        bool EnterPart() {
            if (_seq->_condition.Eval(_seq->_source)) {
                if constexpr (IsSequencePart<Part>) {
                    _partEnumerator.emplace(_seq->_part.Start());
                    _state = State::PartSequence;
                    return false;
                } else {
                    _seq->_part.Produce(_current);
                    _state = State::PartSingle;
                    return true;
                }
            }
            if constexpr (Prepend)
                StartSource();
            else
                _state = State::Ended;
            return false;
        }
        void StartSource() {
            _sourceEnumerator.emplace(CheckedSource(_seq->_source).Enumerate());
            _state = State::Source;
        }
        void ReleaseAll() noexcept {
            if constexpr (IsSequencePart<Part>) Release(_partEnumerator);
            Release(_sourceEnumerator);
        }

        std::shared_ptr<const JoinSequence> _seq;
        std::optional<typename S::Enumerator> _sourceEnumerator;
        [[no_unique_address]] typename PartState<Part>::type _partEnumerator;
        T _current{};
        State _state = State::NotStarted;
    };

    Enumerator Enumerate() const { return Enumerator(this->Self()); }

private:
    std::shared_ptr<const S> _source;
    Cond _condition;
    Part _part;
};

// The part an argument stands for (see the header comment).
template <class T, class A>
auto MakePart(A&& arg) {
    using D = std::remove_cvref_t<A>;
    if constexpr (std::is_same_v<D, T>) {
        return ItemPart<T>{std::forward<A>(arg)};
    } else if constexpr (IsSequenceOf<A, T>()) {
        using P = std::remove_const_t<typename IsSharedPtr<D>::element>;
        return SequencePart<P>{std::shared_ptr<const P>(std::forward<A>(arg))};
    } else if constexpr (std::invocable<const D&> && std::convertible_to<std::invoke_result_t<const D&>, T>) {
        return FunctionPart<D>{std::forward<A>(arg)};
    } else {
        static_assert(std::convertible_to<A, T>,
                      "prepend/append takes an element, a shared sequence of elements or a function giving one");
        return ItemPart<T>{T(std::forward<A>(arg))};
    }
}

template <class S, class C, bool AllowSource>
auto MakeCondition(C&& condition) {
    using D = std::remove_cvref_t<C>;
    if constexpr (std::is_same_v<D, bool>) {
        return FlagCond{condition};
    } else if constexpr (std::invocable<const D&>) {
        static_assert(std::convertible_to<std::invoke_result_t<const D&>, bool>, "a condition answers a flag");
        return PredicateCond<D>{std::forward<C>(condition)};
    } else {
        static_assert(AllowSource, "the condition is exactly bool or a predicate without arguments");
        static_assert(std::invocable<const D&, const std::shared_ptr<const S>&>,
                      "the condition is exactly bool, a predicate without arguments or one on the source");
        return SourcePredicateCond<D>{std::forward<C>(condition)};
    }
}

template <class S, bool Prepend, class Cond, class Part>
auto MakeJoin(std::shared_ptr<const S> source, Cond condition, Part part) {
    return std::make_shared<JoinSequence<S, Cond, Part, Prepend>>(std::move(source), std::move(condition),
                                                                   std::move(part));
}

// ---- eager helpers ----

// Calls f on each element of a shared sequence (null: NullReferenceException before
// anything) or of any C++ range. The enumerator is released on every exit.
template <class Seq, class F>
void WalkSequence(const Seq& sequence, F&& f) {
    if constexpr (IsSharedPtr<Seq>::value) {
        auto e = CheckedSource(std::shared_ptr<const typename Seq::element_type>(sequence)).Enumerate();
        try {
            while (e.MoveNext()) f(e.Current());
        } catch (...) {
            e.Dispose();
            throw;
        }
        e.Dispose();
    } else {
        for (auto&& element : sequence) f(element);
    }
}

template <class Seq>
struct SequenceElementOf {
    using type = std::ranges::range_value_t<const Seq&>;
};
template <class S>
struct SequenceElementOf<std::shared_ptr<S>> {
    using type = Element<std::remove_const_t<S>>;
};
template <class Seq>
using SequenceElement = typename SequenceElementOf<Seq>::type;

// The system's growable list, or a class derived from it.
template <class L>
concept GrowableList = requires { typename L::value_type; } &&
                       std::derived_from<L, System::Collections::Generic::List<typename L::value_type>>;

template <class L>
int ListCount(const L& list) {
    if constexpr (requires { list.Count(); })
        return list.Count();
    else
        return static_cast<int>(std::size(list));
}

template <class L, class V>
void ListWrite(L& list, int index, V&& value) {
    if constexpr (GrowableList<L>)
        list.SetItem(index, std::forward<V>(value));  // C#'s indexer set, a counted change
    else
        list[static_cast<std::size_t>(index)] = std::forward<V>(value);
}

template <class L>
using ListElement = std::remove_cvref_t<decltype(std::declval<L&>()[0])>;

// C#'s default comparer needs IComparable; here that is a total order that is not an
// address (pointers and shared pointers would sort by where they live).
template <class T>
constexpr bool HasDefaultOrder = std::totally_ordered<T> && !std::is_pointer_v<T> && !IsSharedPtr<T>::value;

[[noreturn]] inline void ThrowNoDefaultOrder() {
    throw System::InvalidOperationException("Failed to compare two elements in the array.");
}

template <class L, class SortCopy>
void SortThroughCopy(L& list, SortCopy sortCopy) {
    using T = ListElement<L>;
    System::Collections::Generic::List<T> copy;
    for (int i = 0; i < ListCount(list); ++i) copy.Add(list[static_cast<std::size_t>(i)]);
    sortCopy(copy);
    for (int i = 0; i < ListCount(list) && i < copy.Count(); ++i) ListWrite(list, i, copy[i]);
}

} // namespace Detail

// ---- lazy operators ----

// The elements of `source` unchanged; `action` sees each one just before the consumer does.
template <class S, class F>
    requires System::Collections::Generic::Sequence<std::remove_const_t<S>>
auto Examine(std::shared_ptr<S> source, F action) {
    using K = std::remove_const_t<S>;
    static_assert(std::invocable<const F&, const Detail::Element<K>&>, "the action takes an element");
    return std::make_shared<Detail::ExamineSequence<K, F>>(std::shared_ptr<const K>(std::move(source)), std::move(action));
}

// converter(e) for every element of the untyped `source`, null elements included.
template <class S, class F>
    requires Detail::UntypedSequence<std::remove_const_t<S>> &&
             std::invocable<const F&, const std::shared_ptr<System::Object>&>
auto Convert(std::shared_ptr<S> source, F converter) {
    using K = std::remove_const_t<S>;
    return std::make_shared<Detail::ConvertSequence<K, F>>(std::shared_ptr<const K>(std::move(source)),
                                                           std::move(converter));
}

// prepend (an item, a function's result or a sequence's elements), then `source`.
template <class S, class A>
    requires System::Collections::Generic::Sequence<std::remove_const_t<S>>
auto PrependWith(std::shared_ptr<S> source, A&& prepend) {
    using K = std::remove_const_t<S>;
    return Detail::MakeJoin<K, true>(std::shared_ptr<const K>(std::move(source)), Detail::AlwaysCond{},
                                     Detail::MakePart<Detail::Element<K>>(std::forward<A>(prepend)));
}

// When `condition` holds (exactly bool; a predicate without arguments; a predicate on the
// source), `prepend`; then `source`.
template <class S, class C, class A>
    requires System::Collections::Generic::Sequence<std::remove_const_t<S>>
auto PrependIf(std::shared_ptr<S> source, C&& condition, A&& prepend) {
    using K = std::remove_const_t<S>;
    return Detail::MakeJoin<K, true>(std::shared_ptr<const K>(std::move(source)),
                                     Detail::MakeCondition<K, C, true>(std::forward<C>(condition)),
                                     Detail::MakePart<Detail::Element<K>>(std::forward<A>(prepend)));
}

// `source`, then `append` (an item, a function's result or a sequence's elements).
template <class S, class A>
    requires System::Collections::Generic::Sequence<std::remove_const_t<S>>
auto AppendWith(std::shared_ptr<S> source, A&& append) {
    using K = std::remove_const_t<S>;
    return Detail::MakeJoin<K, false>(std::shared_ptr<const K>(std::move(source)), Detail::AlwaysCond{},
                                      Detail::MakePart<Detail::Element<K>>(std::forward<A>(append)));
}

// `source`, then `append` when `condition` holds (exactly bool, or a predicate without
// arguments called once, after the last source element was handed out).
template <class S, class C, class A>
    requires System::Collections::Generic::Sequence<std::remove_const_t<S>>
auto AppendIf(std::shared_ptr<S> source, C&& condition, A&& append) {
    using K = std::remove_const_t<S>;
    return Detail::MakeJoin<K, false>(std::shared_ptr<const K>(std::move(source)),
                                      Detail::MakeCondition<K, C, false>(std::forward<C>(condition)),
                                      Detail::MakePart<Detail::Element<K>>(std::forward<A>(append)));
}

// The elements of the untyped `source` that are T (shared pointers to T for a class derived
// from System::Object, derived types included; boxed values of exactly T otherwise), in order.
template <class T, class S>
    requires Detail::UntypedSequence<std::remove_const_t<S>>
auto FilterCast(std::shared_ptr<S> source) {
    using K = std::remove_const_t<S>;
    return std::make_shared<Detail::FilterCastSequence<K, T>>(std::shared_ptr<const K>(std::move(source)));
}

// ---- eager operators ----

// Calls action(element), or action(element, index) with index 0, 1, 2, ..., for every
// element of `source` (a shared sequence or any C++ range), in order; answers `source` itself.
template <class Seq, class F>
const Seq& ForEach(const Seq& source, F action) {
    using T = Detail::SequenceElement<Seq>;
    static_assert(std::invocable<F&, const T&> || std::invocable<F&, const T&, int>,
                  "the action takes an element, or an element and its index");
    int index = 0;
    Detail::WalkSequence(source, [&](const T& element) {
        Detail::CheckCallable(action);
        if constexpr (std::invocable<F&, const T&>)
            std::invoke(action, element);
        else
            std::invoke(action, element, index++);
    });
    return source;
}

// Adds every element of `range` to the hash set, in order; elements already held are skipped.
template <class Set, class Seq>
    requires requires(Set& set, const typename Set::value_type& v) { { set.Add(v) } -> std::same_as<bool>; }
void AddRange(Set& hashSet, const Seq& range) {
    Detail::WalkSequence(range, [&](const auto& element) { (void)hashSet.Add(element); });
}

// Appends every element of `collection` to the list: one bulk append for the system's
// growable list (and classes derived from it), one add per element for other lists.
template <class L, class Seq>
    requires(!requires(L& set, const typename L::value_type& v) { { set.Add(v) } -> std::same_as<bool>; })
void AddRange(L& list, const Seq& collection) {
    if constexpr (Detail::GrowableList<L>) {
        if constexpr (Detail::IsSharedPtr<Seq>::value) {
            if (!collection) throw System::ArgumentNullException("collection");
            list.AddRange(*collection);
        } else {
            list.AddRange(collection);
        }
    } else {
        Detail::WalkSequence(collection, [&](const auto& element) {
            if constexpr (requires { list.Add(element); })
                list.Add(element);
            else
                list.push_back(element);
        });
    }
}

// Writes `item` into every position the list already has; the list never grows.
template <class L, class V>
void Populate(L& list, const V& item) {
    const int count = Detail::ListCount(list);
    for (int i = 0; i < count; ++i) Detail::ListWrite(list, i, item);
}

// Sorts in place by `comparison` (<0, 0, >0), unstable. A growable list sorts itself; any
// other list (a std::vector, a plain array) is sorted through a copy written back by position.
template <class L, class Cmp>
void Sort(L& list, Cmp comparison) {
    using T = Detail::ListElement<L>;
    static_assert(System::Collections::Generic::detail::Comparison<Cmp, T>,
                  "the comparison answers an int (<0, 0, >0), not a bool");
    if constexpr (requires { comparison == nullptr; }) {
        if (comparison == nullptr) throw System::ArgumentNullException("comparison");
    }
    if constexpr (Detail::GrowableList<L>)
        list.Sort(comparison);
    else
        Detail::SortThroughCopy(list, [&](auto& copy) { copy.Sort(comparison); });
}

// Sorts in place by the element type's default order (NaN first). Two or more elements of
// a type without one fail with InvalidOperationException, a non-growable list unchanged.
template <class L>
void Sort(L& list) {
    using T = Detail::ListElement<L>;
    if constexpr (!Detail::HasDefaultOrder<T>) {
        if (Detail::ListCount(list) >= 2) Detail::ThrowNoDefaultOrder();
    } else if constexpr (Detail::GrowableList<L>) {
        list.Sort();
    } else {
        Detail::SortThroughCopy(list, [](auto& copy) { copy.Sort(); });
    }
}

} // namespace ModuleRuntime::Extensions::LinqExtensions
