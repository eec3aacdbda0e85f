/*
 * Holds the current JSON helper behind a mutex and runs conversions through it. A call first takes
 * its own shared reference from RequireHelper, then works with the mutex released, and passes
 * anything thrown to RethrowFailure from inside the catch block.
 */
#include "utility/Json/Json.h"

#include <exception>
#include <utility>

#include "utility/Json/DefaultJsonHelper.h"
#include "utility/Text/Text.h"

namespace ModuleRuntime {

void Utility::Json::SetJsonHelper(std::shared_ptr<IJsonHelper> jsonHelper) {
    std::shared_ptr<IJsonHelper> old;
    {
        std::lock_guard lock(s_jsonHelperMutex);
        old = std::exchange(s_JsonHelper, std::move(jsonHelper));
        s_jsonHelperSet = true;
    }
    // `old` goes outside the lock: its destructor is the caller's code.
}

std::shared_ptr<IJsonHelper> Utility::Json::RequireHelper() {
    std::shared_ptr<IJsonHelper> helper;
    {
        std::lock_guard lock(s_jsonHelperMutex);
        // The flag, not the pointer, decides whether the default is made: after
        // SetJsonHelper(nullptr) the pointer is null but the flag is true, so the check below
        // throws instead of bringing the default back.
        if (!s_jsonHelperSet) {
            s_JsonHelper = std::make_shared<DefaultJsonHelper>();
            s_jsonHelperSet = true;
        }
        helper = s_JsonHelper;
    }
    if (!helper) throw System::InvalidOperationException("JSON helper is invalid.");
    return helper;
}

void Utility::Json::RethrowFailure(const char* format) {
    try {
        // A bare throw needs an exception being handled; outside a catch block it would end the
        // program through std::terminate.
        throw;
    } catch (const System::InvalidOperationException&) {
        throw;
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        throw System::InvalidOperationException(Utility::Text::Format(format, System::ExceptionText(error)), error);
    }
}

std::shared_ptr<System::Object> Utility::Json::ToObject(const System::Type* objectType, std::string_view json) {
    auto helper = RequireHelper();
    if (!objectType) throw System::InvalidOperationException("Object type is invalid.");
    try {
        return helper->ToObject(*objectType, json);
    } catch (...) {
        RethrowFailure("Can not convert to object with exception '{0}'.");
    }
}

} // namespace ModuleRuntime
