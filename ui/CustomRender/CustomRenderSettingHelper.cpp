#include "ui/CustomRender/CustomRenderSettingHelper.h"

#include <mutex>

namespace FrameworkRoot::CustomRender {

namespace {
using ListenerList = std::vector<CustomRenderSettingHelper::Listener>;

// The listener list is never changed in place: a change builds a new list and swaps it in by
// compare-and-swap, so an invocation walks a list no one changes under it. The swap itself is
// a short lock rather than std::atomic<std::shared_ptr>, whose lock in libstdc++ 12 is
// invisible to ThreadSanitizer.
class ListenerSlot {
public:
    std::shared_ptr<const ListenerList> load() const {
        std::lock_guard lock(_lock);
        return _list;
    }
    // Stores `next` when the slot still holds `expected`; else `expected` gets the current list.
    bool compare_exchange(std::shared_ptr<const ListenerList>& expected, std::shared_ptr<const ListenerList> next) {
        std::lock_guard lock(_lock);
        if (_list != expected) {
            expected = _list;
            return false;
        }
        _list = std::move(next);
        return true;
    }
    void store(std::shared_ptr<const ListenerList> list) {
        std::lock_guard lock(_lock);
        _list = std::move(list);
    }

private:
    mutable std::mutex _lock;
    std::shared_ptr<const ListenerList> _list = std::make_shared<const ListenerList>();
};

struct State {
    ListenerSlot listeners;
    std::mutex materialLock;
    Engine::Ref<Engine::Material> material;
};
State& S() {
    static State s;
    return s;
}

template <class Change>
void Update(Change change) {
    auto& slot = S().listeners;
    auto current = slot.load();
    for (;;) {
        auto next = std::make_shared<ListenerList>(*current);
        if (!change(*next)) return;
        if (slot.compare_exchange(current, std::shared_ptr<const ListenerList>(std::move(next)))) return;
    }
}
} // namespace

Engine::Ref<Engine::Material> CustomRenderSettingHelper::stencilDeferredMaterial() {
    std::lock_guard lock(S().materialLock);
    return S().material;
}

void CustomRenderSettingHelper::AddOnStencilDeferredMaterialSetup(const Listener& listener) {
    Update([&](ListenerList& list) {
        list.push_back(listener);
        return true;
    });
}

void CustomRenderSettingHelper::RemoveOnStencilDeferredMaterialSetup(const Listener& listener) {
    Update([&](ListenerList& list) {
        for (auto it = list.end(); it != list.begin();) {
            --it;
            if (*it == listener) {
                list.erase(it);
                return true;
            }
        }
        return false;
    });
}

void CustomRenderSettingHelper::SetupStencilDeferredMaterial(const Engine::Ref<Engine::Material>& material) {
    {
        std::lock_guard lock(S().materialLock);
        S().material = material;
    }
    auto listeners = S().listeners.load();
    for (const auto& listener : *listeners) listener(material);
}

void CustomRenderSettingHelper::ResetForTests() {
    S().listeners.store(std::make_shared<const ListenerList>());
    std::lock_guard lock(S().materialLock);
    S().material = {};
}

} // namespace FrameworkRoot::CustomRender
