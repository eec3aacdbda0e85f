#pragma once
// Pushes values to a view only when they change. Values are C#-style objects: null, boxes
// compared by value, other objects by identity.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "runtime/Object.h"

namespace ModuleRuntime::UIFrame {

using DiffValue = std::shared_ptr<System::Object>;
using DiffRefresherGetter = std::function<DiffValue(const std::string& key)>;
using DiffRefresherSetter = std::function<void(const std::string& key, const DiffValue& setValue)>;
using DiffRefresherSetListener = std::function<void()>;
using IfNullGetter = std::function<DiffValue()>;

class DiffRefresher {
public:
    // A key defined twice raises "有重复的Diff Difine : " + key; the first definition stays.
    void Define(const std::string& key, DiffRefresherGetter getter, DiffRefresherSetter setter);
    void ClearAllDefine();
    // Calls a setter only when its getter's value differs from the last value pushed.
    void UpdateDiffAndCallSet();

private:
    std::map<std::string, DiffRefresherGetter> _getters;
    std::map<std::string, DiffRefresherSetter> _setters;
    std::map<std::string, DiffValue> _uiValuetable;
};

} // namespace ModuleRuntime::UIFrame
