/*
 * Builds a tree of scene objects that mirrors the registered machines and finds each mirror again
 * by its machine's address. Register creates a mirror, stores its entry and then recurses into the
 * conditional sub-states. Register and GetDebugger both look entries up through Find, which treats
 * an expired entry as absent.
 */
#include "fsm/FsmDebugManager.h"

#include "engine/Transform.h"
#include "fsm/CondState.h"
#include "fsm/State.h"

namespace ModuleRuntime::Fsm {

namespace {
constexpr const char* kManagerName = "Cond Fsm Debugger";
} // namespace

void StateInfo::ResetFsm() {
    // The locked pointer keeps the machine alive until Reset returns, even if its owner drops it
    // meanwhile.
    if (auto fsm = Fsm.lock()) fsm->Reset(true);
}

Engine::Ref<FsmDebugManager> FsmDebugManager::Instance() {
    Engine::Ref<FsmDebugManager> instance = MonoSingleton::Instance();
    // The base names an object it makes after the wake; the manager's own name wins.
    auto gameObject = instance->gameObject();
    if (gameObject && gameObject->name() != kManagerName) gameObject->SetName(kManagerName);
    return instance;
}

void FsmDebugManager::Awake() {
    MonoSingleton::Awake();
    gameObject()->SetName(kManagerName);
}

const FsmDebugManager::Entry* FsmDebugManager::Find(const Fsm::State<void>* state) const {
    auto it = _debuggerDict.find(state);
    if (it == _debuggerDict.end() || it->second.fsm.expired()) return nullptr;
    // Points into the map: it survives later insertions but not the erasure of this entry.
    return &it->second;
}

Engine::Ref<StateInfo> FsmDebugManager::GetDebugger(const Fsm::State<void>* state) const {
    const Entry* entry = Find(state);
    return entry ? entry->info : Engine::Ref<StateInfo>();
}

void FsmDebugManager::Register(const std::shared_ptr<CondState<void>>& fsm) {
    if (!fsm || Find(fsm.get()) != nullptr) return;
    // An expired entry under this address belonged to a freed machine; its object stays.
    _debuggerDict.erase(fsm.get());

    auto mirror = Engine::GameObject::Create(fsm->Name());
    auto info = mirror->AddComponent<StateInfo>();
    info->Fsm = fsm;
    // Stored before the sub-states are visited, so a sub-state whose ParentFsm is this machine
    // finds the entry and hangs under this mirror.
    _debuggerDict.emplace(fsm.get(), Entry{fsm, info});

    Engine::Ref<Engine::Transform> parent = gameObject()->transform();
    // A machine with no parent, or whose parent has no live entry, stays directly under the
    // manager's object.
    if (const Fsm::State<void>* parentFsm = fsm->ParentFsm())
        if (const Entry* parentEntry = Find(parentFsm); parentEntry && parentEntry->info)
            parent = parentEntry->info->gameObject()->transform();
    mirror->transform()->SetParent(parent);

    for (const auto& sub : fsm->SubStates())
        if (auto cond = std::dynamic_pointer_cast<CondState<void>>(sub)) Register(cond);
}

} // namespace ModuleRuntime::Fsm
