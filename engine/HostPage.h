#pragma once
// The functions of the web page that hosts the game on the web build, by name. The host
// (or a test) installs them; the game calls them. A function nobody installed raises
// System::EntryPointNotFoundException, as calling into a missing page function does.
// Main thread only.

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "runtime/Exception.h"

namespace System {

// A native or page function the caller names does not exist.
class EntryPointNotFoundException : public SystemException {
public:
    EntryPointNotFoundException() : SystemException("Entry point was not found.") {}
    explicit EntryPointNotFoundException(std::string message) : SystemException(std::move(message)) {}
};

} // namespace System

namespace Engine {

class HostPage {
public:
    HostPage() = delete;

    // What crosses to and from the page: nothing, a 32-bit integer, a 32-bit float or a text.
    using Value = std::variant<std::monostate, int, float, std::string>;
    using Function = std::function<Value(const std::vector<Value>& arguments)>;

    // Installs (or replaces) a page function; an empty function removes it.
    static void Install(std::string name, Function function);
    static bool Has(std::string_view name);
    // Calls the page function with the arguments. EntryPointNotFoundException "Unable to find
    // an entry point named '<name>' in DLL '__Internal'." when none is installed.
    static Value Invoke(std::string_view name, std::vector<Value> arguments = {});

    // Typed form: R is void, int, float or std::string; a result of another kind raises
    // InvalidCastException.
    template <class R = void, class... A>
    static R Call(std::string_view name, A&&... args) {
        Value result = Invoke(name, std::vector<Value>{Value(std::forward<A>(args))...});
        if constexpr (std::is_void_v<R>) {
            return;
        } else {
            if (auto* v = std::get_if<R>(&result)) return *v;
            throw System::InvalidCastException("Page function " + std::string(name) + " returned another type.");
        }
    }

    // Removes every function (tests).
    static void ResetForTests();
};

} // namespace Engine
