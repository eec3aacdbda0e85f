// Minimal stand-in until the engine log lands: every line to standard error.
#include "engine/Debug.h"

#include <cstdio>

#include "runtime/Exception.h"

namespace Engine {
namespace {
void Write(const char* type, std::string_view message) {
    std::fprintf(stderr, "[%s] %.*s\n", type, static_cast<int>(message.size()), message.data());
}
} // namespace

void Debug::Log(std::string_view message) { Write("Log", message); }
void Debug::LogWarning(std::string_view message) { Write("Warning", message); }
void Debug::LogError(std::string_view message) { Write("Error", message); }
void Debug::LogAssertion(std::string_view message) { Write("Assert", message); }
void Debug::LogException(const System::Exception& exception) { Write("Exception", exception.ToString()); }
void Debug::LogException(const std::exception& exception) { Write("Exception", exception.what()); }
void Debug::LogException(std::exception_ptr exception) {
    try {
        std::rethrow_exception(exception);
    } catch (const System::Exception& e) {
        LogException(e);
    } catch (const std::exception& e) {
        LogException(e);
    } catch (...) {
        Write("Exception", "unknown exception");
    }
}
} // namespace Engine
