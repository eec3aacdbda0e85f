#pragma once
// One entity per class T, hung under the root module. The first use makes a T, initialises
// it and registers it with the root module in the deferred form, so it joins the root's
// children at the end of the root's next update and is updated in slot 5 from then on.
// Creation runs under a per-class lock with a second test inside: concurrent first uses
// make one instance. Reading an existing instance takes no lock.

#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>

#include "core/Entity/Entity.h"
#include "core/Root/IRootModule.h"
#include "runtime/Type.h"

namespace ModuleRuntime {

namespace SingletonDetail {
// The module table's root module, or null (GetModule logs why).
std::shared_ptr<Root::IRootModule> FindRootModule();
// Tests only: the root module FindRootModule answers instead of the table's; null restores
// the table lookup.
void SetRootModuleForTests(std::shared_ptr<Root::IRootModule> root);
[[noreturn]] void ThrowNoRootModule(std::string_view typeName);
} // namespace SingletonDetail

template <class T>
class EntitySingleton : public Entity {
public:
    // Without a root module nothing is made and InvalidOperationException is raised, so
    // that a later call, once the table stands, still makes a registered instance.
    static std::shared_ptr<T> Instance() {
        State& s = state();
        if (s._published.load(std::memory_order_acquire)) return s._instance;
        std::lock_guard lock(s._lockHelper);
        if (s._published.load(std::memory_order_relaxed)) return s._instance;
        auto root = SingletonDetail::FindRootModule();
        if (!root) SingletonDetail::ThrowNoRootModule(System::TypeOf<T>().FullName());
        auto instance = std::make_shared<T>();
        instance->Init();
        root->Register(std::static_pointer_cast<IEntity>(instance), true, false);
        s._instance = std::move(instance);
        s._published.store(true, std::memory_order_release);
        return s._instance;
    }

    // Forgets the instance (it stays wherever it was registered). No other thread may be
    // using Instance meanwhile.
    static void ResetForTests() {
        State& s = state();
        std::lock_guard lock(s._lockHelper);
        s._published.store(false, std::memory_order_release);
        s._instance.reset();
    }

protected:
    EntitySingleton() = default;

private:
    struct State {
        std::atomic<bool> _published{false};
        std::shared_ptr<T> _instance;
        std::mutex _lockHelper;
    };
    static State& state() {
        static State s;
        return s;
    }
};

} // namespace ModuleRuntime
