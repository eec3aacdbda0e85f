/*
 * Registers the non-generic event base under a name without template brackets, and builds an
 * event's text from its concrete type.
 */
#include "core/Event/BaseEventArgs.h"

#include "runtime/Format.h"
#include "runtime/Type.h"

MR_REGISTER_TYPE_AS(ModuleRuntime::Event::BaseEventArgs<>, "ModuleRuntime.Event.BaseEventArgs",
                    ModuleRuntime::IReference)

namespace ModuleRuntime::Event {

std::string BaseEventArgs<void>::ToString() const {
    return System::String::Format("EventArgs {0}", GetType().FullName());
}

} // namespace ModuleRuntime::Event
