#include "ui/CustomRender/CustomRenderSettingHelper.h"

#include <atomic>
#include <mutex>

namespace FrameworkRoot::CustomRender {

namespace {
using ListenerList = std::vector<CustomRenderSettingHelper::Listener>;

struct State {
    // Replaced whole by a compare-and-swap loop, so adding and removing never lock and an
    // invocation walks a list no one changes under it.
    std::atomic<std::shared_ptr<const ListenerList>> listeners{std::make_shared<const ListenerList>()};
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
        if (slot.compare_exchange_weak(current, std::shared_ptr<const ListenerList>(std::move(next)))) return;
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
