/*
 * Keeps a getter, a setter and the last pushed value under each key. An update reads the getters
 * and calls a setter only where the value has changed, then remembers that value for the next
 * round.
 */
#include "ui/UIFrame/DiffRefresher.h"

#include <vector>

#include "runtime/Boxing.h"
#include "runtime/Exception.h"

namespace ModuleRuntime::UIFrame {

void DiffRefresher::Define(const std::string& key, DiffRefresherGetter getter, DiffRefresherSetter setter) {
    if (_setters.count(key) || _getters.count(key)) throw System::Exception("有重复的Diff Difine : " + key);
    _setters.emplace(key, std::move(setter));
    _getters.emplace(key, std::move(getter));
    // Null is the starting value, so a getter that first returns null triggers no setter call.
    _uiValuetable[key] = nullptr;
}

void DiffRefresher::ClearAllDefine() {
    _getters.clear();
    _setters.clear();
    _uiValuetable.clear();
}

void DiffRefresher::UpdateDiffAndCallSet() {
    // Over a snapshot of the keys: a setter may define or clear entries.
    std::vector<std::string> keys;
    keys.reserve(_setters.size());
    for (const auto& [key, setter] : _setters) keys.push_back(key);
    for (const auto& key : keys) {
        auto setter = _setters.find(key);
        auto getter = _getters.find(key);
        if (setter == _setters.end() || getter == _getters.end()) continue;
        DiffValue value = getter->second ? getter->second(key) : nullptr;
        const DiffValue& old = _uiValuetable[key];
        if (System::ObjectEquals(value.get(), old.get())) continue;
        // Copied out of the map because the setter may erase its own entry while it runs.
        auto set = setter->second;
        if (set) set(key, value);
        _uiValuetable[key] = value;
    }
}

} // namespace ModuleRuntime::UIFrame
