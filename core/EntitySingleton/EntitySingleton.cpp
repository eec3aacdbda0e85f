/*
 * Finds the root module that entity singletons register with, an override taking precedence over
 * the module table, and raises the error for when there is none.
 */
#include "core/EntitySingleton/EntitySingleton.h"

#include "core/Modules/ModuleManager.h"
#include "runtime/Exception.h"
#include "runtime/Format.h"

namespace ModuleRuntime::SingletonDetail {

namespace {
struct Override {
    std::mutex lock;
    std::shared_ptr<Root::IRootModule> root;
};
// Built on first use, so it is ready even for callers that run during static initialisation.
Override& override_() {
    static Override o;
    return o;
}
} // namespace

std::shared_ptr<Root::IRootModule> FindRootModule() {
    {
        auto& o = override_();
        std::lock_guard lock(o.lock);
        if (o.root) return o.root;
    }
    // The override's lock is already released here, so the table lookup never runs under it.
    return Modules::ModuleManager::GetModule<Root::IRootModule>();
}

void SetRootModuleForTests(std::shared_ptr<Root::IRootModule> root) {
    auto& o = override_();
    std::lock_guard lock(o.lock);
    o.root = std::move(root);
}

void ThrowNoRootModule(std::string_view typeName) {
    throw System::InvalidOperationException(System::String::Format(
        "Entity singleton {0} cannot be created: the root module is absent.", typeName));
}

} // namespace ModuleRuntime::SingletonDetail
