#pragma once
// Editor-bindable event lists of the UI controls. Listeners bound in the editor (persistent)
// stay when code removes every run-time listener; each listener added gets a handle that
// removes exactly it. Invoke calls the persistent listeners, then the run-time ones, each
// in the order added, over a snapshot: a listener may add or remove listeners, and one
// removed during the call is not called after its removal.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Engine::Events {

// Names one listener of one event list; 0 names none.
struct ListenerHandle {
    std::uint64_t id = 0;
    explicit operator bool() const noexcept { return id != 0; }
    friend bool operator==(ListenerHandle, ListenerHandle) = default;
};

template <class... Args>
class UnityEvent {
public:
    using Call = std::function<void(Args...)>;

    UnityEvent() = default;
    // A copy (a cloned control) keeps the editor-bound listeners only.
    UnityEvent(const UnityEvent& other) : _nextId(other._nextId) {
        for (const auto& e : other._entries)
            if (e->persistent) _entries.push_back(std::make_shared<Entry>(*e));
    }
    UnityEvent& operator=(const UnityEvent& other) {
        if (this != &other) {
            UnityEvent copy(other);
            _entries = std::move(copy._entries);
            _nextId = copy._nextId;
        }
        return *this;
    }
    virtual ~UnityEvent() = default;

    // An empty call is refused with the empty handle.
    ListenerHandle AddListener(Call call) { return Add(std::move(call), false); }
    // As bound in the editor: RemoveAllListeners keeps it.
    ListenerHandle AddPersistentListener(Call call) { return Add(std::move(call), true); }
    // False when the handle names no listener of this list (any more).
    bool RemoveListener(ListenerHandle handle) {
        for (auto it = _entries.begin(); it != _entries.end(); ++it) {
            if ((*it)->id == handle.id && handle.id != 0) {
                (*it)->removed = true;
                _entries.erase(it);
                return true;
            }
        }
        return false;
    }
    // Every listener added at run time; editor-bound ones stay.
    void RemoveAllListeners() {
        std::erase_if(_entries, [](const std::shared_ptr<Entry>& e) {
            if (e->persistent) return false;
            e->removed = true;
            return true;
        });
    }
    int GetPersistentEventCount() const noexcept {
        int n = 0;
        for (const auto& e : _entries) n += e->persistent ? 1 : 0;
        return n;
    }
    int listenerCount() const noexcept { return static_cast<int>(_entries.size()); }

    void Invoke(Args... args) const {
        std::vector<std::shared_ptr<Entry>> snapshot;
        snapshot.reserve(_entries.size());
        for (const auto& e : _entries)
            if (e->persistent) snapshot.push_back(e);
        for (const auto& e : _entries)
            if (!e->persistent) snapshot.push_back(e);
        for (const auto& e : snapshot)
            if (!e->removed) e->call(args...);
    }

private:
    struct Entry {
        std::uint64_t id = 0;
        Call call;
        bool persistent = false;
        bool removed = false;
    };
    ListenerHandle Add(Call call, bool persistent) {
        if (!call) return {};
        auto e = std::make_shared<Entry>();
        e->id = ++_nextId;
        e->call = std::move(call);
        e->persistent = persistent;
        _entries.push_back(std::move(e));
        return {_entries.back()->id};
    }

    std::vector<std::shared_ptr<Entry>> _entries;
    std::uint64_t _nextId = 0;
};

} // namespace Engine::Events
