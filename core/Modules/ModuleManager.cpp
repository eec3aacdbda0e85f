/*
 * Owns the process-wide table of modules and drives it from the frame calls. Calls that need the
 * table pass through EnsureBuilt, which on first use copies the fixed names into the config,
 * creates each implementation by its class name and stores it in a slot. Frame calls then walk the
 * slots forwards, while Shutdown clears them backwards and leaves an empty table.
 * CreateOrReloadCore swaps or adds a module at run time. Phase, table, remembered error and
 * shutdown mark live in one State object.
 */
#include "core/Modules/ModuleManager.h"

#include <array>
#include <atomic>
#include <exception>
#include <utility>

#include "core/Log/CommonLog.h"
#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Scene.h"
#include "runtime/Enum.h"
#include "runtime/Exception.h"
#include "runtime/Format.h"

namespace ModuleRuntime::Modules {

namespace {

using Log::CommonLog;
using System::String;

// The fixed table: interface full name, implementation full name, in slot order.
constexpr std::pair<std::string_view, std::string_view> kModuleTable[] = {
    {"Config.IConfigModule", "Config.ConfigModule"},
    {"ModuleRuntime.TimeMgr.ITimeManager", "ModuleRuntime.TimeMgr.TimeManager"},
    {"ProjectRuntime.Setting.ISettingModule", "ProjectRuntime.Setting.SettingModule"},
    {"ModuleRuntime.Event.IEventModule", "ModuleRuntime.Event.EventModule"},
    {"ModuleRuntime.UIFrame.IUIModule", "ModuleRuntime.UIFrame.UIModule"},
    {"ModuleRuntime.Root.IRootModule", "ModuleRuntime.Root.RootModule"},
    {"ModuleRuntime.Net.IServerModule", "ModuleRuntime.Net.ServerModule"},
    {"ModuleRuntime.Atlas.IAtlasModule", "ModuleRuntime.Atlas.AtlasModule"},
    {"ModuleRuntime.RenderSorting.IRenderSortingModule", "ModuleRuntime.RenderSorting.RenderSortingModule"},
    {"ModuleRuntime.Assets.IAssetsLoaderModule", "ModuleRuntime.Assets.AssetsLoaderModule"},
    {"ModuleRuntime.Bridge.IBridgeModule", "ModuleRuntime.Bridge.BridgeModule"},
    {"ModuleRuntime.Scene.ISceneModule", "ModuleRuntime.Scene.SceneModule"},
    {"ProjectRuntime.GameSettings.IGameSettingsModule", "ProjectRuntime.GameSettings.GameSettingsModule"},
    {"ProjectRuntime.Effect.IEffectManager", "ProjectRuntime.Effect.EffectManager"},
    {"ProjectRuntime.StageEffect.IStageEffectMgr", "ProjectRuntime.StageEffect.StageEffectMgr"},
    {"ProjectRuntime.Player.IPlayerModule", "ProjectRuntime.Player.PlayerModule"},
    {"ProjectRuntime.PerforceAction.IActionModule", "ProjectRuntime.PerforceAction.ActionModule"},
    {"ProjectRuntime.Guide.IGuideModule", "ProjectRuntime.Guide.GuideModule"},
    {"ProjectRuntime.Procedure.IProcedureModule", "ProjectRuntime.Procedure.ProcedureFsm"},
};

// The count is the number of slots handed out, not the number filled: a slot below it is null
// while its module is being constructed or replaced, so walkers must test for null.
struct Table {
    ModuleManager::ModuleConfig config;
    std::array<std::shared_ptr<IModule>, ModuleManager::ExpectedMaxModules> modules;
    std::atomic<int> count{0};
};

// The build is a state, not a one-time initialiser: a module constructor may come back in
// through GetModule while the table is being built (it sees the slots filled so far), and a
// failed build must keep failing with its own error.
enum class Phase { NotBuilt, Building, Built, Failed };

// The table pointer is null until a build starts, and failure holds an error only in
// Phase::Failed. An assemblyOrder without a value means the normal load order.
struct State {
    Phase phase = Phase::NotBuilt;
    std::unique_ptr<Table> table;
    std::exception_ptr failure;
    std::atomic<bool> hasShutdown{false};
    std::optional<std::vector<std::string>> assemblyOrder;
};

// Never destroyed: modules must not be torn down by the exit of the process.
State& TheState() {
    static State* state = new State();
    return *state;
}

// Callers must have passed EnsureBuilt first, since the pointer is null before the first build.
Table& TheTable() { return *TheState().table; }

class UpdaterObject final : public System::Object {
public:
    std::string ToString() const override { return "ModuleManager instance"; }
};

// A module prints as its entity name.
std::string ModuleText(const IModule& module) {
    if (auto* object = dynamic_cast<const System::Object*>(&module)) return object->ToString();
    return System::Type::Of(typeid(module)).FullName();
}

// With a test order set, the first listed and loaded assembly whose whole name starts the class
// name wins, so list order matters. For "Config.ConfigModule" an assembly named "Config" matches
// on the first 6 characters. A class name shorter than the assembly name cannot match, because
// substr then yields the shorter string.
const System::Assembly* FindAssembly(std::string_view impl) {
    const auto& order = TheState().assemblyOrder;
    if (!order) return System::Assembly::FindByNamePrefix(impl);
    for (const auto& name : *order) {
        const auto* assembly = System::Assembly::Find(name);
        if (assembly && impl.substr(0, assembly->Name().size()) == assembly->Name()) return assembly;
    }
    return nullptr;
}

} // namespace

// Goes from NotBuilt through Building to Built or Failed. The Failed case rethrows the stored
// exception, so no later caller gets to work on a half-filled table.
void ModuleManager::EnsureBuilt() {
    auto& state = TheState();
    switch (state.phase) {
    case Phase::Built:
    case Phase::Building:
        return;
    case Phase::Failed:
        std::rethrow_exception(state.failure);
    case Phase::NotBuilt:
        break;
    }
    // Set before anything is constructed; otherwise a constructor that calls GetModule would start
    // a second build inside this one.
    state.phase = Phase::Building;
    state.table = std::make_unique<Table>();
    for (const auto& [interfaceName, implementation] : kModuleTable)
        state.table->config.Add(std::string(interfaceName), std::string(implementation));
    try {
        CtorModules();
    } catch (...) {
        state.failure = std::current_exception();
        state.phase = Phase::Failed;
        throw;
    }
    state.phase = Phase::Built;
}

void ModuleManager::CtorModules() {
    auto& table = TheTable();
    table.count.store(0);
    const auto& implementations = table.config.OrderedValues();
    for (int row = 0; row < implementations.Count(); ++row) {
        // The slot comes from the count, not the row, because a constructor may itself add a
        // module through CreateOrReloadModule. If the module of row 2 does so, it keeps slot 2,
        // the added one takes slot 3, and row 3 goes to slot 4.
        int index = table.count.load(std::memory_order_relaxed);
        // Raised before construction to reserve the slot; raised afterwards, a module added by the
        // constructor would get the same number.
        table.count.store(index + 1, std::memory_order_relaxed);
        InstantiateModule(implementations[row], index);
    }
}

// Resolves assembly, type and instance in turn and throws InvalidOperationException at the first
// step that fails. The first matching assembly is final: a type absent there is an error even if
// another assembly has it. Storing the result is left to the caller.
std::shared_ptr<IModule> ModuleManager::CreateModule(std::string_view impl) {
    const System::Assembly* assembly = FindAssembly(impl);
    if (!assembly) throw System::InvalidOperationException("Cannot find assembly for " + std::string(impl) + ".");
    const System::Type* type = assembly->GetType(impl);
    if (!type)
        throw System::InvalidOperationException("Cannot find module type '" + std::string(impl) + "' in its assembly.");
    // Interfaces, abstract classes and classes without a parameterless constructor make no
    // instance.
    std::shared_ptr<System::Object> instance;
    if (type->HasDefaultConstructor()) instance = type->CreateInstance();
    if (!instance) throw System::InvalidOperationException(String::Format("{0}'s moduleInstance Created is null", *type));
    // The cast pointer shares ownership with instance, so the module outlives this local.
    auto module = std::dynamic_pointer_cast<IModule>(instance);
    if (!module) throw System::InvalidOperationException(String::Format("{0}'s is not a module", *type));
    return module;
}

std::shared_ptr<IModule> ModuleManager::InstantiateModule(std::string_view impl, int index) {
    auto module = CreateModule(impl);
    // The slot is filled only after the constructor has returned, so a module cannot find itself
    // from its own constructor. An index past the last slot makes at() throw.
    TheTable().modules.at(static_cast<std::size_t>(index)) = module;
    return module;
}

const ModuleManager::ModuleConfig& ModuleManager::ModuleImplementationConfig() {
    EnsureBuilt();
    return TheTable().config;
}

// Asking counts as a use: it builds the table when there is none, and so can raise a build error.
bool ModuleManager::HasShutdown() {
    EnsureBuilt();
    return TheState().hasShutdown.load();
}

// Init is a separate pass after construction, so that a module's Init can look up modules in later
// slots, which its constructor could not.
void ModuleManager::StartInitModules() {
    EnsureBuilt();
    auto& table = TheTable();
    for (int i = 0; i < ExpectedMaxModules; ++i) {
        // A copy: the module may be replaced in its slot while it runs.
        std::shared_ptr<IModule> module = table.modules[i];
        if (!module) continue;
        try {
            module->Init();
        } catch (...) {
            CommonLog::Error(
                String::Format("error init module {0} {1}", ModuleText(*module), System::ExceptionText(std::current_exception())));
        }
    }
}

namespace {
// One call per module in slot order; a module's error is logged and the next one follows.
template <class Call, class Report>
void ForEachModule(const Call& call, const Report& report) {
    auto& table = TheTable();
    // The count is read again on each step: a module added during the pass is visited in the same
    // pass, and a Shutdown that empties the table from inside a module ends the loop, as the count
    // is then 0.
    for (int i = 0; i < table.count.load(std::memory_order_relaxed); ++i) {
        std::shared_ptr<IModule> module = table.modules[i];  // kept while a reload replaces it
        if (!module) continue;
        try {
            call(*module);
        } catch (...) {
            CommonLog::Error(report(*module, System::ExceptionText(std::current_exception())));
        }
    }
}
} // namespace

void ModuleManager::Update(float elapseSeconds, float realElapseSeconds) {
    EnsureBuilt();
    const System::Object* updater = &Updater();
    ForEachModule([&](IModule& m) { m.Update(elapseSeconds, realElapseSeconds, updater); },
                  [](IModule& m, const std::string& error) {
                      return String::Format("Exception in updating module {0}: {1}", ModuleText(m), error);
                  });
}

void ModuleManager::LateUpdate(float elapseSeconds, float realElapseSeconds) {
    EnsureBuilt();
    const System::Object* updater = &Updater();
    ForEachModule([&](IModule& m) { m.LateUpdate(elapseSeconds, realElapseSeconds, updater); },
                  [](IModule& m, const std::string& error) {
                      return String::Format("Exception in late-updating system {0}: {1}", ModuleText(m), error);
                  });
}

void ModuleManager::FixedUpdate() {
    EnsureBuilt();
    const System::Object* updater = &Updater();
    ForEachModule([&](IModule& m) { m.FixedUpdate(updater); },
                  [](IModule& m, const std::string& error) {
                      return String::Format("Exception in fix-updating module {0} {1}: {2}",
                                            System::Type::Of(typeid(m)).FullName(), ModuleText(m), error);
                  });
}

// A slot of 0 or more names the module to replace; a negative one asks for a new slot. With the 19
// built modules in place, one addition goes to slot 19 and the next is refused, while a
// replacement needs no free slot.
void ModuleManager::CreateOrReloadCore(int slot, std::string_view impl) {
    auto& table = TheTable();
    // Tested before creation too, so that a refusal here runs no module constructor.
    if (slot < 0 && table.count.load() >= ExpectedMaxModules)
        throw System::InvalidOperationException(String::Format(
            "Cannot add module {0}: all {1} module slots are taken.", impl, ExpectedMaxModules));
    auto module = CreateModule(impl);
    std::exception_ptr clearError;
    if (slot >= 0) {
        // The slot is emptied first, so lookups made during Clear do not return the module being
        // torn down; the local keeps it alive until Clear is done.
        std::shared_ptr<IModule> old = std::exchange(table.modules[slot], nullptr);
        // The new module still takes the slot when the old one fails to clear.
        try {
            old->Clear();
        } catch (...) {
            clearError = std::current_exception();
        }
    } else {
        slot = table.count.load();
        // A module created above may itself have taken the last slot.
        if (slot >= ExpectedMaxModules)
            throw System::InvalidOperationException(String::Format(
                "Cannot add module {0}: all {1} module slots are taken.", impl, ExpectedMaxModules));
        table.count.store(slot + 1);
    }
    // Stored before Init, so the module can be found while it initialises. If Init throws, the
    // module keeps its slot and that error goes to the caller.
    table.modules[slot] = module;
    module->Init();
    // Raised last, so that a failed Clear of the old module does not keep the new one from being
    // initialised.
    if (clearError) std::rethrow_exception(clearError);
}

// Runs from the highest slot down, 18 to 0 with 19 modules, so a module being cleared can still
// reach those in lower slots. The phase stays Built, so a later lookup finds an empty table and
// logs a missing module rather than building again.
void ModuleManager::Shutdown(ShutdownType shutdownType) {
    EnsureBuilt();
    auto& state = TheState();
    // Set before the first Clear, so modules can see the shutdown while they are being cleared;
    // ForceQuit sets it as well.
    state.hasShutdown.store(true);  // sequentially consistent: a full barrier
    if (shutdownType == ShutdownType::ForceQuit) {
        Engine::Application::Quit();
        return;
    }
    auto& table = TheTable();
    for (int i = table.count.load() - 1; i >= 0; --i) {
        std::shared_ptr<IModule> module = table.modules[i];
        if (module) {
            try {
                module->Clear();
            } catch (...) {
                Engine::Debug::LogError(System::ExceptionText(std::current_exception()));
            }
        }
        // Emptied after Clear, so unlike in a reload the module can still be looked up during its
        // own Clear.
        table.modules[i] = nullptr;
    }
    table.count.store(0);
    Engine::Debug::Log(String::Format("Shutdown Finished, {0}", System::Enum::ToString(shutdownType)));
    switch (shutdownType) {
    case ShutdownType::Quit:
        Engine::Application::Quit();
        break;
    case ShutdownType::Restart:
        Engine::SceneManager::LoadScene(BootstrapSceneId, Engine::LoadSceneMode::Single);
        break;
    default:
        break;
    }
}

// The index is not checked and must be 0 to 19. The raw pointer owns nothing; GetModule uses it
// for the type test and takes an owning pointer through SlotAt on a match.
IModule* ModuleManager::SlotPtr(int index) noexcept {
    return TheTable().modules[static_cast<std::size_t>(index)].get();
}

std::shared_ptr<IModule> ModuleManager::SlotAt(int index) { return TheTable().modules.at(static_cast<std::size_t>(index)); }

// The bound is the capacity, not Count(): index 19 gives null while that slot is unfilled, and
// index 20 throws.
std::shared_ptr<IModule> ModuleManager::RuntimeModule(int index) {
    EnsureBuilt();
    if (index < 0 || index >= ExpectedMaxModules)
        throw System::ArgumentOutOfRangeException(
            "index", "Index was out of range. Must be non-negative and less than the size of the collection.");
    return SlotAt(index);
}

int ModuleManager::Count() {
    EnsureBuilt();
    return TheTable().count.load();
}

const System::Object& ModuleManager::Updater() {
    static const UpdaterObject* updater = new UpdaterObject();
    return *updater;
}

void ModuleManager::LogNotInterface(const System::Type& type) {
    CommonLog::Error(String::Format(
        "The Module {0} you try to get isn't Interface, Make sure use the 'IModule' interface", type));
}

void ModuleManager::LogMissing(const System::Type& type) {
    CommonLog::Error(String::Format("Module {0} doesn't exit or has bean cleared, if this is raised during the shutdown, "
                                    "you should check the module dependencies based on their priorities",
                                    type));
}

void ModuleManager::ResetForTests() {
    auto& state = TheState();
    // Modules are released while the table still stands, so a destructor that looks a
    // module up finds an emptied table rather than starting a new build.
    if (state.table) {
        // Moving out of the slot empties it before the last reference may drop, so the module's
        // destructor sees its own slot as null.
        for (auto& slot : state.table->modules) std::shared_ptr<IModule>(std::move(slot)).reset();
    }
    state.table.reset();
    state.phase = Phase::NotBuilt;
    state.failure = nullptr;
    state.hasShutdown.store(false);
    state.assemblyOrder.reset();
}

// Affects class lookups from now on but rebuilds nothing, so set it before the first use of the
// manager. After a reset it must be set again, since ResetForTests drops it.
void ModuleManager::SetAssemblyOrderForTests(std::optional<std::vector<std::string>> simpleNames) {
    TheState().assemblyOrder = std::move(simpleNames);
}

} // namespace ModuleRuntime::Modules
