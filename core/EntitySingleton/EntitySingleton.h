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
        // Only the creating thread gets here while it holds the lock: T's own Init asking
        // for the instance gets the one being made.
        if (s._creating) return s._creating;
        auto root = SingletonDetail::FindRootModule();
        if (!root) SingletonDetail::ThrowNoRootModule(System::TypeOf<T>().FullName());
        s._creating = std::make_shared<T>();
        try {
            s._creating->Init();
            root->Register(std::static_pointer_cast<IEntity>(s._creating), true, false);
        } catch (...) {
            s._creating.reset();
            throw;
        }
        s._instance = std::move(s._creating);
        s._creating.reset();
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
        s._creating.reset();
    }

protected:
    EntitySingleton() = default;

private:
    struct State {
        std::atomic<bool> _published{false};
        std::shared_ptr<T> _instance;
        std::shared_ptr<T> _creating;
        // Re-entrant: T's Init may ask for the instance while it is being made.
        std::recursive_mutex _lockHelper;
    };
    static State& state() {
        static State s;
        return s;
    }
};

} // namespace ModuleRuntime
