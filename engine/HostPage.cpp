/*
 * Holds the page's functions in one table by name, which Install fills and Invoke searches afresh
 * on each call, so a replacement takes effect from the next call.
 */
#include "engine/HostPage.h"

#include <map>
#include <memory>

namespace Engine {

namespace {
// The transparent std::less<> lets a string_view be looked up without building a std::string.
std::map<std::string, std::shared_ptr<const HostPage::Function>, std::less<>>& Functions() {
    static std::map<std::string, std::shared_ptr<const HostPage::Function>, std::less<>> functions;
    return functions;
}
} // namespace

void HostPage::Install(std::string name, Function function) {
    if (!function) {
        auto it = Functions().find(name);
        if (it != Functions().end()) Functions().erase(it);
        return;
    }
    // Puts a new object in the slot instead of assigning over the old function, which a running
    // Invoke may still be executing.
    Functions()[std::move(name)] = std::make_shared<const Function>(std::move(function));
}

bool HostPage::Has(std::string_view name) { return Functions().find(name) != Functions().end(); }

HostPage::Value HostPage::Invoke(std::string_view name, std::vector<Value> arguments) {
    auto it = Functions().find(name);
    if (it == Functions().end())
        throw System::EntryPointNotFoundException("Unable to find an entry point named '" + std::string(name) +
                                                  "' in DLL '__Internal'.");
    // Held for the call: the function may replace itself.
    auto function = it->second;
    return (*function)(arguments);
}

void HostPage::ResetForTests() { Functions().clear(); }

} // namespace Engine
