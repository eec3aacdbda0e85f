#pragma once
// Inspector mirror of a legacy blackboard machine. Data only: nothing in the system creates
// one or refreshes its fields, and its frame update does nothing.

#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "fsm/Legacy/Transitions.h"

namespace ModuleRuntime::Legacy::Fsm::BlackboardFsm {

class BlackboardFsmDebugger : public Engine::MonoBehaviour {
public:
    BlackboardFsmDebugger() = default;
    BlackboardFsmDebugger(const BlackboardFsmDebugger& other) = default;

    std::string fsmName;
    std::string beanState;
    bool currentStateFinished = false;
    bool hasExitTime = false;
    bool inTransition = false;
    std::string currentState;
    float currentStateTime = 0;
    std::string currentDump;
    std::vector<std::string> historyDumps;
    // The mirrored machine; expired once its owner dropped it.
    std::weak_ptr<IBlackBoardStateMachine<>> fsm;

    void ClearDump() { historyDumps.clear(); }
};

} // namespace ModuleRuntime::Legacy::Fsm::BlackboardFsm
