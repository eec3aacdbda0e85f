#pragma once
// Scene mirrors of the conditional machines: each machine gets, when first entered, an
// object carrying a StateInfo that points at it, arranged like the machine tree under the
// manager's object "Cond Fsm Debugger" (kept across scene loads), so a developer can find
// a machine in the scene hierarchy and reset it.
//
// The manager holds its machines weakly: a machine its owner dropped is freed. Its mirror
// stays in the scene (mirrors are never removed) and ResetFsm on it does nothing. Nothing
// refreshes the display fields; they keep their first values. Main thread only.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/SingleTon/MonoSingleton.h"
#include "engine/Component.h"
#include "engine/GameObject.h"

namespace ModuleRuntime::Fsm {

template <class TFsm>
class State;
template <class TFsm>
class CondState;

class StateInfo : public Engine::MonoBehaviour {
public:
    StateInfo() = default;
    StateInfo(const StateInfo& other) = default;

    std::string fsmName;
    bool isFinished = false;
    std::string currentState;
    std::string prevState;
    float currentStateTime = 0;
    bool stateExited = false;
    bool inTransition = false;
    std::string currentDump;
    std::vector<std::string> historyDumps;
    // The mirrored machine; expired once its owner dropped it.
    std::weak_ptr<CondState<void>> Fsm;

    // Reset(true) of the machine, when it is still alive.
    void ResetFsm();
    void ClearDump() { historyDumps.clear(); }
};

class FsmDebugManager : public MonoSingleton<FsmDebugManager> {
public:
    FsmDebugManager() = default;
    FsmDebugManager(const FsmDebugManager& other) : MonoSingleton(other) {}

    // The singleton; its object is named "Cond Fsm Debugger".
    static Engine::Ref<FsmDebugManager> Instance();

    // Mirrors the machine and, recursively, its conditional sub-states; nothing for a null
    // machine or one already mirrored.
    void Register(const std::shared_ptr<CondState<void>>& fsm);
    // The mirror of a live machine, or null.
    Engine::Ref<StateInfo> GetDebugger(const Fsm::State<void>* state) const;

protected:
    void Awake() override;

private:
    struct Entry {
        std::weak_ptr<CondState<void>> fsm;
        Engine::Ref<StateInfo> info;
    };
    // Keyed by address; an expired entry is a freed machine whose address may be reused.
    const Entry* Find(const Fsm::State<void>* state) const;

    std::unordered_map<const Fsm::State<void>*, Entry> _debuggerDict;
};

} // namespace ModuleRuntime::Fsm
