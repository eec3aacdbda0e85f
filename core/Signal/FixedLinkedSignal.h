#pragma once
// Local callbacks from one object to its listeners, with zero to four arguments:
// FixedLinkedSignal<> ... FixedLinkedSignal<T1, T2, T3, T4>.
//
// Two listener sets: regular listeners, called on every dispatch, and once-listeners,
// called on the next dispatch only. A regular listener may follow a component
// (eFollowTargetMode): it is skipped or removed when the component is disabled, its scene
// object is switched off, or the component is gone. Listeners may add and remove listeners
// while the signal dispatches; changes to a set being walked wait for the end of the walk.
//
// What a listener's exception does depends on the arity, as the game code has come to rely
// on: see Dispatch. A walk that an exception ends still applies its deferred changes, and
// the once-listeners it has already called leave.
//
// The sets live in a block that every dispatch holds, so a listener may destroy the signal's
// owner (and the signal) while it runs: the walk finishes on the block. Main thread only.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/Signal/SafeFirstList.h"
#include "core/Signal/SignalDelegates.h"
#include "core/Signal/SignalFollowInfo.h"
#include "core/Signal/eFollowTargetMode.h"
#include "engine/Component.h"
#include "engine/Object.h"

namespace ModuleRuntime::Signal {

namespace Detail {
// The exception's text on the process's standard output.
void WriteToStandardOutput(const std::exception_ptr& error);
// An error entry: the exception's message, a line break and its stack trace.
void LogMessageAndStack(const std::exception_ptr& error);
// An error entry with the exception's full text.
void LogExceptionText(const std::exception_ptr& error);
// Present but disabled, or on a scene object whose own active flag is off.
bool IsSwitchedOff(const Engine::Behaviour& followed) noexcept;

template <class... Args>
class SignalState {
public:
    using Callback = Event<Args...>;
    using Rules = std::unordered_map<Callback, SignalFollowInfo>;
    static constexpr std::size_t Arity = sizeof...(Args);

    explicit SignalState(int capacity) : Listener(capacity), OnceListener(capacity) {}

    void AddUnique(SafeFirstList<Callback>& listeners, const Callback& callback,
                   const Engine::Ref<Engine::Behaviour>& followed, eFollowTargetMode mode) {
        const bool added = listeners.Add(callback);
        if (mode == eFollowTargetMode::TargetNoneDoNothing || !added || &listeners != &Listener) return;
        if (!rules) rules = std::make_unique<Rules>();
        rules->insert_or_assign(callback, SignalFollowInfo{followed, mode});
    }

    void RemoveListener(const Callback& given) {
        const Callback callback = given;  // `given` may be a member the first removal destroys
        if (Listener.Remove(callback) && rules) rules->erase(callback);
        OnceListener.Remove(callback);
    }

    void RemoveAllListener() {
        Listener.Clear();
        if (rules) rules->clear();
        OnceListener.Clear();
    }

    void Dispatch(const Args&... args) {
        ++refs;  // the walks' hold on this block
        struct Hold {
            SignalState* state;
            ~Hold() {
                if (--state->refs == 0) delete state;
            }
        } hold{this};
        if constexpr (Arity == 2) {
            try {
                DispatchRegular(args...);
            } catch (...) {
                LogExceptionText(std::current_exception());
            }
            try {
                DispatchOnce(args...);
            } catch (...) {
                LogExceptionText(std::current_exception());
            }
        } else {
            DispatchRegular(args...);
            DispatchOnce(args...);
        }
    }

    int refs = 1;  // the signal's own, plus one per dispatch under way
    SafeFirstList<Callback> Listener;
    SafeFirstList<Callback> OnceListener;
    std::unique_ptr<Rules> rules;

private:
    void DispatchRegular(const Args&... args) {
        Listener.LockForeach();
        try {
            for (const Callback& item : Listener.Data()) {
                if (Listener.IsRemovalPending(item)) continue;
                CheckAndDispatch(item, args...);
            }
        } catch (...) {
            Listener.UnlockForeach();
            throw;
        }
        Listener.UnlockForeach();
    }

    void DispatchOnce(const Args&... args) {
        OnceListener.LockForeach();
        // A dispatch nested inside a once-listener walks the set again: the listeners an
        // outer walk has called are not called a second time.
        const std::size_t outer = _calledOnce.size();
        try {
            for (const Callback& item : OnceListener.Data()) {
                if (OnceListener.IsRemovalPending(item)) continue;
                if (outer > 0 && std::find(_calledOnce.begin(), _calledOnce.begin() + static_cast<std::ptrdiff_t>(outer),
                                           &item) != _calledOnce.begin() + static_cast<std::ptrdiff_t>(outer))
                    continue;
                _calledOnce.push_back(&item);
                item(args...);
            }
        } catch (...) {
            // Only the listeners already called leave; the others wait for the next dispatch.
            for (std::size_t i = outer; i < _calledOnce.size(); ++i) OnceListener.Remove(*_calledOnce[i]);
            _calledOnce.resize(outer);
            OnceListener.UnlockForeach();
            throw;
        }
        _calledOnce.resize(outer);
        OnceListener.Clear();
        OnceListener.UnlockForeach();
    }

    void CheckAndDispatch(const Callback& item, const Args&... args) {
        if (rules && !rules->empty()) {
            auto it = rules->find(item);
            if (it != rules->end()) {
                const eFollowTargetMode mode = it->second.Mode;
                const Engine::Behaviour* followed = it->second.Followed.Get();
                if (followed == nullptr) {
                    RemoveListener(item);
                    return;
                }
                if (IsSwitchedOff(*followed)) {
                    if (mode == eFollowTargetMode::TargetDisactiveDoStop) {
                        RemoveListener(item);
                        return;
                    }
                    if (mode != eFollowTargetMode::TargetDisactiveDoNothing) return;
                }
            }
        }
        if constexpr (Arity == 1) {
            try {
                item(args...);
            } catch (...) {
                LogMessageAndStack(std::current_exception());
            }
        } else {
            try {
                item(args...);
            } catch (...) {
                WriteToStandardOutput(std::current_exception());
                throw;
            }
        }
    }

    // Members of the once set called by the walks under way, outermost first. They point
    // into the set, which does not change while it is walked.
    std::vector<const Callback*> _calledOnce;
};
} // namespace Detail

template <class... Args>
    requires(sizeof...(Args) <= 4)
class FixedLinkedSignal {
    using State = Detail::SignalState<Args...>;

public:
    using Callback = Event<Args...>;
    using Rules = typename State::Rules;
    static constexpr std::size_t Arity = sizeof...(Args);
    static constexpr int DefaultCapacity = Arity == 1 ? 4 : 8;
    // The mode AddListener(callback, followed) records.
    static constexpr eFollowTargetMode DefaultFollowMode =
        Arity == 0   ? eFollowTargetMode::TargetDisactiveDoStop
        : Arity == 1 ? eFollowTargetMode::TargetNoneDoStop
                     : eFollowTargetMode::TargetNoneDoNothing;

    // A capacity of 0 or less becomes 8.
    explicit FixedLinkedSignal(int capcity = DefaultCapacity) : _state(new State(capcity > 0 ? capcity : 8)) {}
    ~FixedLinkedSignal() {
        if (--_state->refs == 0) delete _state;
    }
    FixedLinkedSignal(const FixedLinkedSignal&) = delete;
    FixedLinkedSignal& operator=(const FixedLinkedSignal&) = delete;
    // Takes the listeners; the source is left empty and usable.
    FixedLinkedSignal(FixedLinkedSignal&& other) : _state(std::exchange(other._state, new State(8))) {}
    FixedLinkedSignal& operator=(FixedLinkedSignal&& other) {
        if (this != &other) {
            State* taken = std::exchange(other._state, new State(8));
            if (--_state->refs == 0) delete _state;
            _state = taken;
        }
        return *this;
    }

    SafeFirstList<Callback>& Listener() noexcept { return _state->Listener; }
    const SafeFirstList<Callback>& Listener() const noexcept { return _state->Listener; }
    SafeFirstList<Callback>& OnceListener() noexcept { return _state->OnceListener; }
    const SafeFirstList<Callback>& OnceListener() const noexcept { return _state->OnceListener; }
    // The follow rules of regular listeners; null until the first rule is recorded.
    const Rules* ListenerFollowInfo() const noexcept { return _state->rules.get(); }

    // A regular listener without a follow rule. Adding a member again keeps its rule.
    void AddListener(const Callback& callback) {
        _state->AddUnique(_state->Listener, callback, {}, eFollowTargetMode::TargetNoneDoNothing);
    }
    // A regular listener following `followed`. The one-argument signal records no rule for
    // a null component; the others record it, so that a mode other than
    // TargetNoneDoNothing removes the listener, uncalled, at the next dispatch.
    void AddListener(const Callback& callback, const Engine::Ref<Engine::Behaviour>& followed,
                     eFollowTargetMode mode = DefaultFollowMode) {
        if constexpr (Arity == 1) {
            if (followed == nullptr) mode = eFollowTargetMode::TargetNoneDoNothing;
        }
        _state->AddUnique(_state->Listener, callback, followed, mode);
    }

    void AddOnce(const Callback& callback) {
        _state->AddUnique(_state->OnceListener, callback, {}, eFollowTargetMode::TargetNoneDoNothing);
    }
    // Once-listeners follow nothing: `followed` and `mode` are ignored.
    void AddOnce(const Callback& callback, const Engine::Ref<Engine::Behaviour>& followed,
                 eFollowTargetMode mode = eFollowTargetMode::TargetDisactiveDoStop)
        requires(Arity == 0)
    {
        (void)followed;
        (void)mode;
        AddOnce(callback);
    }

    // From both sets; the follow rule goes at once, also when the removal waits for the end
    // of a walk.
    void RemoveListener(const Callback& callback) { _state->RemoveListener(callback); }
    void RemoveAllListener() { _state->RemoveAllListener(); }

    // Calls the regular listeners, then the once-listeners, with the same arguments.
    // A listener that throws:
    //   no, three or four arguments: a regular listener's exception is written to standard
    //     output and leaves Dispatch (no once-listener is called); a once-listener's leaves it;
    //   one argument: a regular listener's is logged and the walk goes on; a once-listener's
    //     leaves Dispatch;
    //   two arguments: a regular listener's is written to standard output and logged, and the
    //     once-listeners are called; a once-listener's ends their walk and is logged.
    void Dispatch(const Args&... args) { _state->Dispatch(args...); }

    bool HasListener() const noexcept
        requires(Arity == 1)
    {
        return _state->Listener.Count() > 0 || _state->OnceListener.Count() > 0;
    }

private:
    State* _state;
};

} // namespace ModuleRuntime::Signal
