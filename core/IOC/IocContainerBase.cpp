/*
 * Turns a captured exception into plain message text by rethrowing it and trying the most specific
 * known type first.
 */
#include "core/IOC/IocContainerBase.h"

namespace ModuleRuntime::IOC::Detail {

std::string MessageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const System::Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown exception";
    }
}

} // namespace ModuleRuntime::IOC::Detail
