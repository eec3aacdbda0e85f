#pragma once
// Delegates with C#'s identity. Two delegates are equal when they call the same free
// function, or the same member function on the same object. A lambda is equal to another
// made from the same lambda expression with the same captures, as C# caches a lambda that
// captures nothing and binds one that uses only `this` to that object:
//   - a closure with no state is equal to every closure of its type;
//   - a closure that is trivially copyable and const-callable (captures of `this`,
//     pointers, references, numbers) is equal to one of its type with the same captured
//     bytes, its padding cleared;
//   - any other callable (std::function, a mutable lambda, captures that own memory) gets a
//     fresh identity that its copies share, and its copies share one closure, as C# copies
//     share one closure object.
// Handlers are removed by that identity, so a subscriber can unsubscribe with a delegate it
// builds again from the same object and method, or from the same lambda.
//
// MulticastDelegate is C#'s invocation list: += appends, -= takes the last equal entry, and
// an invocation walks the list as it stood when the invocation began.

#include <cstdint>
#include <cstring>
#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "runtime/Exception.h"
#include "runtime/Object.h"

namespace System {

template <class Signature>
class Delegate;

template <class Signature>
class MulticastDelegate;

namespace Detail {

// Readable names for logs (Delegate.cpp).
std::string DelegateCodeName(const void* code);                 // "ns.Cls.Method" or "<function>"
std::string DelegateCallableName(const std::type_info& type);   // "<lambda>" or "ns.Functor"
std::string DelegateWrittenName(const char* text);              // "&ns::Cls::Method" -> "ns.Cls.Method"
// `object` is already converted to the class that declares the member function.
std::string DelegateMemberName(const std::type_info& cls, const void* object, const unsigned char* method,
                               std::size_t methodSize);
std::size_t HashBytes(const void* data, std::size_t size) noexcept;
inline constexpr std::uint8_t kHeldClosure = 0xff;

#if defined(__has_builtin)
#if __has_builtin(__builtin_clear_padding)
#define MR_DELEGATE_CLEAR_PADDING 1
#endif
#endif
#ifdef MR_DELEGATE_CLEAR_PADDING
inline constexpr bool kCanClearPadding = true;
#else
inline constexpr bool kCanClearPadding = false;
#endif

// Zeroes the padding of a closure kept for comparison by its bytes, so that two closures
// with equal captures have equal bytes.
template <class Fn>
void ClearPadding(Fn* closure) noexcept {
#ifdef MR_DELEGATE_CLEAR_PADDING
    if constexpr (!std::has_unique_object_representations_v<Fn>) __builtin_clear_padding(closure);
#else
    (void)closure;
#endif
}

template <class T>
struct IsStdFunction : std::false_type {};
template <class S>
struct IsStdFunction<std::function<S>> : std::true_type {};

template <class T>
struct IsDelegate : std::false_type {};
template <class S>
struct IsDelegate<Delegate<S>> : std::true_type {};

template <class M>
struct MemberClass;
template <class T, class C>
struct MemberClass<T C::*> {
    using type = C;
};

template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

// What MR_DELEGATE produces: the target, the member function and the text it was written as.
template <class Holder, class Method>
struct NamedMethod {
    Holder object;
    Method method;
    const char* name;
};

template <class T, class M>
NamedMethod<T*, M> MakeNamedMethod(T* object, M method, const char* name) { return {object, method, name}; }
template <class T, class M>
NamedMethod<std::shared_ptr<T>, M> MakeNamedMethod(std::shared_ptr<T> object, M method, const char* name) {
    return {std::move(object), method, name};
}
template <class T, class M>
    requires(!IsSharedPtr<std::remove_cv_t<T>>::value)
NamedMethod<T*, M> MakeNamedMethod(T& object, M method, const char* name) { return {&object, method, name}; }
// A temporary would be gone before the delegate is called.
template <class T, class M>
    requires(!std::is_lvalue_reference_v<T> && !std::is_pointer_v<T> && !IsSharedPtr<std::remove_cv_t<T>>::value)
void MakeNamedMethod(T&& object, M method, const char* name) = delete;

} // namespace Detail

// Delegate to a member function with the name written at the call site, for logs:
//   Delegate<void(int)> d = MR_DELEGATE(this, Player::OnHit);
#define MR_DELEGATE(object, Method) ::System::Detail::MakeNamedMethod((object), &Method, #Method)

template <class R, class... Args>
class Delegate<R(Args...)> {
    template <class C, class M>
    static constexpr bool IsMethod = std::is_member_function_pointer_v<M> && sizeof(M) <= 16 &&
                                     std::is_invocable_r_v<R, M, C*, Args...>;

public:
    using ResultType = R;

    Delegate() noexcept = default;
    Delegate(std::nullptr_t) noexcept {}

    // A free function; a null pointer gives an empty delegate.
    template <class FR, class... FArgs>
        requires std::is_invocable_r_v<R, FR (*)(FArgs...), Args...>
    Delegate(FR (*function)(FArgs...)) noexcept {
        if (function == nullptr) return;
        using Fn = FR (*)(FArgs...);
        std::memcpy(_code.bytes, &function, sizeof(Fn));
        _kind = Kind::Function;
        _invoke = &InvokeFunction<Fn>;
    }

    // An object and one of its member functions. A shared_ptr target is kept alive by the
    // delegate, as C# keeps its target alive; a raw pointer or reference must outlive it.
    template <class C, class M>
        requires IsMethod<C, M>
    Delegate(C* object, M method) {
        BindMember(object, method, nullptr);
    }
    template <class C, class M>
        requires IsMethod<C, M>
    Delegate(C& object, M method) {
        BindMember(&object, method, nullptr);
    }
    // A temporary would be gone before the delegate is called.
    template <class C, class M>
        requires(!std::is_lvalue_reference_v<C>) && IsMethod<C, M>
    Delegate(C&& object, M method) = delete;
    template <class C, class M>
        requires IsMethod<C, M>
    Delegate(std::shared_ptr<C> object, M method) {
        BindMember(object.get(), method, nullptr);
        _hold = std::move(object);
    }

    template <class Holder, class M>
        requires IsMethod<typename std::pointer_traits<Holder>::element_type, M>
    Delegate(Detail::NamedMethod<Holder, M> named) {
        BindMember(std::to_address(named.object), named.method, named.name);
        if constexpr (Detail::IsSharedPtr<Holder>::value) _hold = std::move(named.object);
    }

    // Any other callable: identity by closure type and captured value where its bytes are
    // its value, else a fresh identity that its copies share (see the top of this file).
    template <class F>
        requires(!Detail::IsDelegate<std::remove_cvref_t<F>>::value) &&
                (!std::is_same_v<std::remove_cvref_t<F>, std::nullptr_t>) &&
                (!std::is_pointer_v<std::decay_t<F>>) && (!std::is_member_pointer_v<std::decay_t<F>>) &&
                std::is_invocable_r_v<R, std::decay_t<F>&, Args...>
    Delegate(F&& callable) {
        using Fn = std::decay_t<F>;
        if constexpr (Detail::IsStdFunction<Fn>::value) {
            if (!callable) return;
        }
        _type = &typeid(Fn);
        constexpr ClosureForm form = FormOf<Fn>();
        if constexpr (form == ClosureForm::Stateless || form == ClosureForm::ValueInPlace) {
            // Kept in place: copies are equal by construction and cannot drift apart.
            _kind = Kind::Closure;
            _size = form == ClosureForm::Stateless ? 0 : static_cast<std::uint8_t>(sizeof(Fn));
            Fn* kept = ::new (static_cast<void*>(_code.bytes)) Fn(std::forward<F>(callable));
            if constexpr (form == ClosureForm::ValueInPlace) Detail::ClearPadding(kept);
            _identity = LeadingWord(_code.bytes, _size);
            _invoke = &InvokeInPlace<Fn>;
        } else if constexpr (form == ClosureForm::ValueHeld) {
            // Too large to keep in place; it never changes, so copies may share it.
            std::shared_ptr<Fn> held = std::make_shared<Fn>(std::forward<F>(callable));
            Detail::ClearPadding(held.get());
            _kind = Kind::Closure;
            _size = Detail::kHeldClosure;
            _bytes = sizeof(Fn);
            _object = held.get();
            _identity = LeadingWord(_object, sizeof(Fn));
            _hold = std::move(held);
            _invoke = &InvokeValue<Fn>;
        } else {
            // Copies share one callable, as C# copies share one closure.
            auto held = std::make_shared<Fn>(std::forward<F>(callable));
            _kind = Kind::Callable;
            _object = held.get();
            _identity = reinterpret_cast<std::uintptr_t>(held.get());
            _hold = std::move(held);
            _invoke = &InvokeHeld<Fn>;
        }
    }

    R operator()(Args... args) const {
        if (_invoke == nullptr) throw NullReferenceException();
        return _invoke(*this, std::forward<Args>(args)...);
    }
    R Invoke(Args... args) const { return (*this)(std::forward<Args>(args)...); }

    explicit operator bool() const noexcept { return _invoke != nullptr; }

    friend bool operator==(const Delegate& a, const Delegate& b) noexcept {
        if (a._kind != b._kind) return false;
        switch (a._kind) {
        case Kind::Empty: return true;
        case Kind::Function: return std::memcmp(a._code.bytes, b._code.bytes, sizeof(void (*)())) == 0;
        case Kind::Member:
            return a._identity == b._identity && std::memcmp(a._code.bytes, b._code.bytes, sizeof a._code.bytes) == 0 &&
                   *a._methodType == *b._methodType;
        case Kind::Closure: {
            if (a._identity != b._identity || a._size != b._size || (a._type != b._type && *a._type != *b._type))
                return false;
            const std::size_t size = a.ClosureSize();
            return size == 0 || std::memcmp(a.ClosureBytes(), b.ClosureBytes(), size) == 0;
        }
        case Kind::Callable: return a._identity == b._identity;
        }
        return false;
    }
    friend bool operator==(const Delegate& a, std::nullptr_t) noexcept { return !a; }

    std::size_t GetHashCode() const noexcept {
        std::size_t h = static_cast<std::size_t>(_kind);
        auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        switch (_kind) {
        case Kind::Empty: break;
        case Kind::Function:
        case Kind::Member: {
            mix(static_cast<std::size_t>(_identity));
            std::uint64_t words[2];
            std::memcpy(words, _code.bytes, sizeof words);
            mix(static_cast<std::size_t>(words[0]));
            mix(static_cast<std::size_t>(words[1]));
            break;
        }
        case Kind::Closure:
            mix(_type->hash_code());
            mix(Detail::HashBytes(ClosureBytes(), ClosureSize()));
            break;
        case Kind::Callable: mix(static_cast<std::size_t>(_identity)); break;
        }
        return h;
    }

    // The object a member function is called on (its most derived address), else null.
    const void* Target() const noexcept {
        return _kind == Kind::Member ? reinterpret_cast<const void*>(_identity) : nullptr;
    }

    // The target seen as T, when it is a System::Object of that kind (event arguments, ...).
    template <class T>
    T* TargetAs() const noexcept {
        static_assert(std::is_base_of_v<Object, T>, "TargetAs reaches targets through System::Object");
        if (_kind != Kind::Member || _asObject == nullptr) return nullptr;
        return dynamic_cast<T*>(_asObject(_object));
    }

    // "Class.Method" for member functions, the symbol for free functions, "<lambda>" for
    // lambdas; empty for an empty delegate.
    std::string MethodName() const {
        switch (_kind) {
        case Kind::Empty: return {};
        case Kind::Function: {
            void* code;
            std::memcpy(&code, _code.bytes, sizeof code);
            return Detail::DelegateCodeName(code);
        }
        case Kind::Member:
            if (_name != nullptr) return Detail::DelegateWrittenName(_name);
            return _describe(*this);
        case Kind::Closure:
        case Kind::Callable: return Detail::DelegateCallableName(*_type);
        }
        return {};
    }

private:
    // Closure: identity by type and captured bytes. Callable: a shared identity.
    enum class Kind : std::uint8_t { Empty, Function, Member, Closure, Callable };
    using Invoker = R (*)(const Delegate&, Args&&...);

    enum class ClosureForm { Stateless, ValueInPlace, ValueHeld, Shared };
    template <class Fn>
    static constexpr ClosureForm FormOf() {
        if constexpr (!std::is_trivially_copyable_v<Fn> || Detail::IsStdFunction<Fn>::value) {
            return ClosureForm::Shared;
        } else if constexpr (std::is_empty_v<Fn>) {
            return alignof(Fn) <= alignof(void*) ? ClosureForm::Stateless : ClosureForm::Shared;
        } else if constexpr (!std::is_invocable_r_v<R, const Fn&, Args...> ||
                             !(Detail::kCanClearPadding || std::has_unique_object_representations_v<Fn>)) {
            // Mutable: a call changes the closure, and its copies must see that change.
            // Padding that cannot be cleared would make equal closures differ in their bytes.
            return ClosureForm::Shared;
        } else if constexpr (sizeof(Fn) <= sizeof(_code.bytes) && alignof(Fn) <= alignof(void*)) {
            return ClosureForm::ValueInPlace;
        } else {
            return ClosureForm::ValueHeld;
        }
    }
    // The first bytes of a closure: equal closures have equal ones, so most unequal ones are
    // told apart without a call or a type comparison.
    static std::uintptr_t LeadingWord(const void* bytes, std::size_t size) noexcept {
        std::uintptr_t word = 0;
        std::memcpy(&word, bytes, size < sizeof word ? size : sizeof word);
        return word;
    }
    // Cheap first test of the removal search: equal delegates always pass it.
    bool MayEqual(const Delegate& other) const noexcept { return _kind == other._kind && _identity == other._identity; }
    template <class>
    friend class MulticastDelegate;

    std::size_t ClosureSize() const noexcept { return _size == Detail::kHeldClosure ? _bytes : _size; }
    const void* ClosureBytes() const noexcept { return _size == Detail::kHeldClosure ? _object : _code.bytes; }

    template <class C, class M>
    void BindMember(C* object, M method, const char* name) {
        if (object == nullptr) throw ArgumentException("Delegate to an instance method cannot have null 'this'.");
        using Plain = std::remove_cv_t<C>;
        _kind = Kind::Member;
        _object = const_cast<Plain*>(object);
        if constexpr (std::is_polymorphic_v<Plain>)
            _identity = reinterpret_cast<std::uintptr_t>(dynamic_cast<const void*>(object));
        else
            _identity = reinterpret_cast<std::uintptr_t>(static_cast<const void*>(object));
        std::memcpy(_code.bytes, &method, sizeof(M));
        _describe = &DescribeMember<C, M>;
        _methodType = &typeid(M);
        _type = &typeid(Plain);
        _name = name;
        _invoke = &InvokeMember<C, M>;
        if constexpr (std::is_base_of_v<Object, Plain>)
            _asObject = [](void* p) -> Object* { return static_cast<Plain*>(p); };
        else if constexpr (std::is_polymorphic_v<Plain>)
            _asObject = [](void* p) -> Object* { return dynamic_cast<Object*>(static_cast<Plain*>(p)); };
    }

    template <class F, class... A>
    static R Call(F&& f, A&&... args) {
        if constexpr (std::is_void_v<R>)
            std::invoke(std::forward<F>(f), std::forward<A>(args)...);
        else
            return std::invoke(std::forward<F>(f), std::forward<A>(args)...);
    }

    template <class Fn>
    static R InvokeFunction(const Delegate& d, Args&&... args) {
        Fn fn;
        std::memcpy(&fn, d._code.bytes, sizeof fn);
        return Call(fn, std::forward<Args>(args)...);
    }
    template <class C, class M>
    static R InvokeMember(const Delegate& d, Args&&... args) {
        M method;
        std::memcpy(&method, d._code.bytes, sizeof method);
        return Call(method, static_cast<C*>(d._object), std::forward<Args>(args)...);
    }
    template <class C, class M>
    static std::string DescribeMember(const Delegate& d) {
        using Declaring = typename Detail::MemberClass<M>::type;
        const Declaring* self = static_cast<const C*>(d._object);
        return Detail::DelegateMemberName(typeid(std::remove_cv_t<C>), self, d._code.bytes, sizeof(M));
    }
    // Closures with value identity are called as const: a call cannot change what they equal.
    // (A stateless closure has nothing to change; a mutable one is called as it asks.)
    template <class Fn>
    static R InvokeInPlace(const Delegate& d, Args&&... args) {
        const Fn* fn = std::launder(reinterpret_cast<const Fn*>(d._code.bytes));
        if constexpr (std::is_invocable_r_v<R, const Fn&, Args...>)
            return Call(*fn, std::forward<Args>(args)...);
        else
            return Call(*const_cast<Fn*>(fn), std::forward<Args>(args)...);
    }
    template <class Fn>
    static R InvokeValue(const Delegate& d, Args&&... args) {
        return Call(*static_cast<const Fn*>(d._object), std::forward<Args>(args)...);
    }
    template <class Fn>
    static R InvokeHeld(const Delegate& d, Args&&... args) {
        return Call(*static_cast<Fn*>(d._object), std::forward<Args>(args)...);
    }

    // What a comparison reads comes first, within one cache line.
    Invoker _invoke = nullptr;
    Kind _kind = Kind::Empty;
    std::uint8_t _size = 0;            // size of a closure kept in place, or kHeldClosure
    std::uint32_t _bytes = 0;          // size of a held closure
    std::uintptr_t _identity = 0;      // target address, a shared callable's address, or a closure's leading word
    // In a struct, so that copying a delegate copies it as one block, not byte by byte.
    struct alignas(void*) Code {
        unsigned char bytes[16];
    } _code{};
    const std::type_info* _methodType = nullptr;
    const std::type_info* _type = nullptr; // the target's class, or the callable's type
    void* _object = nullptr;           // the target, or the held callable
    std::shared_ptr<void> _hold;       // keeps a shared target or the callable alive
    Object* (*_asObject)(void*) = nullptr;
    const char* _name = nullptr;
    std::string (*_describe)(const Delegate&) = nullptr;
};

template <class R, class... Args>
class MulticastDelegate<R(Args...)> {
public:
    using DelegateType = Delegate<R(Args...)>;

    MulticastDelegate() = default;

    // Appends; the same handler may be added more than once. An empty delegate adds nothing.
    MulticastDelegate& operator+=(DelegateType handler) {
        if (!handler) return *this;
        Mutable().push_back(std::move(handler));
        return *this;
    }

    // Removes the last entry equal to the handler, if any.
    MulticastDelegate& operator-=(const DelegateType& handler) {
        if (!_list || !handler) return *this;
        for (std::size_t i = _list->size(); i-- > 0;) {
            const DelegateType& entry = (*_list)[i];
            if (entry.MayEqual(handler) && entry == handler) {
                auto& list = Mutable();
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
                if (list.empty()) _list.reset();
                break;
            }
        }
        return *this;
    }

    // Calls every entry in order, over the list as it was when the call began; returns the
    // last entry's result. An empty list does nothing when there is no result to give.
    R operator()(Args... args) const {
        std::shared_ptr<const std::vector<DelegateType>> snapshot = _list;
        if (!snapshot) {
            if constexpr (std::is_void_v<R>)
                return;
            else
                throw NullReferenceException();
        }
        const auto& list = *snapshot;
        const std::size_t last = list.size() - 1;
        for (std::size_t i = 0; i < last; ++i) list[i](args...);
        return list[last](args...);
    }
    R Invoke(Args... args) const { return (*this)(std::forward<Args>(args)...); }

    int Count() const noexcept { return _list ? static_cast<int>(_list->size()) : 0; }
    void Clear() noexcept { _list.reset(); }
    std::vector<DelegateType> GetInvocationList() const { return _list ? *_list : std::vector<DelegateType>{}; }
    explicit operator bool() const noexcept { return _list != nullptr; }

private:
    // Copy on write: an invocation in progress (or a copy of this list) holds the old vector.
    std::vector<DelegateType>& Mutable() {
        if (!_list)
            _list = std::make_shared<std::vector<DelegateType>>();
        else if (_list.use_count() > 1)
            _list = std::make_shared<std::vector<DelegateType>>(*_list);
        return *_list;
    }

    std::shared_ptr<std::vector<DelegateType>> _list;
};

} // namespace System

template <class S>
struct std::hash<System::Delegate<S>> {
    std::size_t operator()(const System::Delegate<S>& d) const noexcept { return d.GetHashCode(); }
};
