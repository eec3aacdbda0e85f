/*
 * Keeps the logging dependency out of Variable.h, whose templates report change hook errors
 * through here.
 */
#include "collections/Variable/Variable.h"

#include "core/Log/CommonLog.h"
#include "runtime/Exception.h"

namespace ModuleRuntime::DataStructures::Variables::Detail {

// Called inside catch blocks; SetValue then returns normally.
void LogChangeHookError(std::exception_ptr error) {
    Log::CommonLog::Error("OnValueChangeCallbackInternal: " + System::ExceptionText(error));
}

} // namespace ModuleRuntime::DataStructures::Variables::Detail
