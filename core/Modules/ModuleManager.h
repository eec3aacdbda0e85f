#pragma once
// The module table and its driver. On its first use the manager builds a fixed table of 19
// module interfaces and implementation classes, creates each implementation by its full
// class name and keeps it in a numbered slot; the per-frame calls visit the slots in order.
//
// Classes are found through the type registry: the first loaded assembly whose simple name
// is a prefix of the class name must hold a type of exactly that full name. The game's
// modules come from its assemblies "Config" and "ProjectRuntime", the system's own from
// "ModuleRuntime".
//
// Main thread only. A failed build is remembered: every later use raises the same error.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/DataStructures/AdvancedDictionay/OrderedDictionary.h"
#include "core/Modules/IModule.h"
#include "core/Modules/ShutdownType.h"
#include "runtime/Object.h"
#include "runtime/Type.h"

namespace ModuleRuntime::Modules {

class ModuleManager {
public:
    ModuleManager() = delete;

    static constexpr int ExpectedMaxModules = 20;
    // Build index of the scene a restart loads.
    static constexpr int BootstrapSceneId = 0;

    using ModuleConfig = DataStructures::AdvancedDictionay::OrderedDictionary<std::string, std::string>;

    // Interface full name -> implementation full name; the order is the slot order.
    static const ModuleConfig& ModuleImplementationConfig();

    // False until Shutdown starts; never reset.
    static bool HasShutdown();

    // Init on every non-empty slot in order; a failing module is logged and the rest go on.
    static void StartInitModules();
    // Scaled and unscaled seconds since the last frame; a failing module is logged.
    static void Update(float elapseSeconds, float realElapseSeconds);
    static void LateUpdate(float elapseSeconds, float realElapseSeconds);
    static void FixedUpdate();

    // The first module that is a TIModule, or null (logged). TIModule should be an interface:
    // a type registered as an interface, or, for an unregistered type, an abstract class.
    template <class TIModule>
        requires std::is_class_v<TIModule>
    static std::shared_ptr<TIModule> GetModule() {
        EnsureBuilt();
        const System::Type& type = System::TypeOf<TIModule>();
        if (!IsInterfaceType<TIModule>()) LogNotInterface(type);
        for (int i = 0; i < ExpectedMaxModules; ++i) {
            if (auto* found = dynamic_cast<TIModule*>(SlotPtr(i))) return std::shared_ptr<TIModule>(SlotAt(i), found);
        }
        LogMissing(type);
        return nullptr;
    }

    // Creates the class named `impl` and puts it in the slot of the module that is a
    // TIModule, clearing that one, or in the next free slot; then initialises it. The new
    // module is created first, so a bad name leaves the table as it was. With every slot
    // taken a new module is refused with InvalidOperationException.
    template <class TIModule>
        requires std::is_class_v<TIModule>
    static void CreateOrReloadModule(std::string_view impl) {
        EnsureBuilt();
        int slot = -1;
        for (int i = 0; i < ExpectedMaxModules && slot < 0; ++i)
            if (dynamic_cast<TIModule*>(SlotPtr(i))) slot = i;
        CreateOrReloadCore(slot, impl);
    }

    // Clears every module in reverse slot order, then restarts, quits or stops there.
    // ForceQuit quits at once and clears nothing.
    static void Shutdown(ShutdownType shutdownType);

    // The module in slot `index` (0 to 19), or null.
    static std::shared_ptr<IModule> RuntimeModule(int index);
    // Slots handed out so far; the per-frame calls visit slots 0 to Count() - 1.
    static int Count();
    // The object passed as updater to the modules; it prints "ModuleManager instance".
    static const System::Object& Updater();

    // Drops the table (without clearing its modules), a remembered build failure, the
    // shutdown mark and the test assembly order; the next use builds the table again.
    static void ResetForTests();
    // Tests only: search these assemblies, in this order, instead of the loaded assemblies in
    // load order (nullopt restores the load order). Names that are not loaded are skipped.
    static void SetAssemblyOrderForTests(std::optional<std::vector<std::string>> simpleNames);

private:
    template <class TIModule>
    static bool IsInterfaceType() {
        const System::Type& type = System::TypeOf<TIModule>();
        return type.IsRegistered() ? type.IsInterface() : std::is_abstract_v<TIModule>;
    }

    // Builds the table on first use; rethrows a failed build's error.
    static void EnsureBuilt();
    static IModule* SlotPtr(int index) noexcept;
    static std::shared_ptr<IModule> SlotAt(int index);
    static void LogNotInterface(const System::Type& type);
    static void LogMissing(const System::Type& type);
    static void CreateOrReloadCore(int slot, std::string_view impl);
    static void CtorModules();
    // Creates the class named `impl`, stores it in slot `index` and returns it.
    static std::shared_ptr<IModule> InstantiateModule(std::string_view impl, int index);
    static std::shared_ptr<IModule> CreateModule(std::string_view impl);
};

} // namespace ModuleRuntime::Modules
