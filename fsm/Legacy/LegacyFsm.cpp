// Type registrations of the legacy machines: SetFsm messages and the lazy machine's class
// checks read these names and bases.
#include "fsm/Legacy/BlackboardFsmDebugger.h"
#include "fsm/Legacy/LazyStateMachine.h"
#include "fsm/Legacy/StateMachineBase.h"
#include "fsm/Legacy/Transitions.h"

// The lazy machine accepts a state class when IState is assignable from it, which is decided from
// registered bases, so a state's own registration has to lead to the IState entry here.
// LazyStateMachine names Bean and IStateMachine directly, passing over the StateMachineBase
// template that stands between them in the code.
MR_REGISTER_INTERFACE(ModuleRuntime::Legacy::Fsm::Base::IStateMachine, ModuleRuntime::Legacy::BeanFramework::IBean)
MR_REGISTER_INTERFACE(ModuleRuntime::Legacy::Fsm::Base::IState, ModuleRuntime::Legacy::BeanFramework::IBean)
MR_REGISTER_TYPE(ModuleRuntime::Legacy::Fsm::LazyFsm::LazyStateMachine, ModuleRuntime::Legacy::BeanFramework::Bean,
                 ModuleRuntime::Legacy::Fsm::Base::IStateMachine)
MR_REGISTER_TYPE(ModuleRuntime::Legacy::Fsm::BlackboardFsm::Transition::TransitionBase)
MR_REGISTER_TYPE(ModuleRuntime::Legacy::Fsm::BlackboardFsm::Transition::ConditionalTransition,
                 ModuleRuntime::Legacy::Fsm::BlackboardFsm::Transition::TransitionBase)
MR_REGISTER_TYPE(ModuleRuntime::Legacy::Fsm::BlackboardFsm::Transition::FinishTransition,
                 ModuleRuntime::Legacy::Fsm::BlackboardFsm::Transition::TransitionBase)
