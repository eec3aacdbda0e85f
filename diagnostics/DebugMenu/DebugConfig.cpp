/*
 * Keeps the debug switches in one in-memory map backed by the player preferences. RegisterDebug
 * fills the map from the store, CheckFuncOpen answers from the map alone, and SetDebugFuncValue
 * changes both. A DebugToggle built on a key goes through the last two, so the menu and the game
 * code see the same value.
 */
#include "diagnostics/DebugMenu/DebugConfig.h"

#include <boost/describe/enum_to_string.hpp>

#include "core/Log/CommonLog.h"
#include "diagnostics/DebugMenu/DebugMenuManager.h"
#include "engine/PlayerPrefs.h"

namespace ModuleRuntime::DebugMenu {

std::string_view DebugKeyName(DebugKeyType key) { return boost::describe::enum_to_string(key, ""); }

std::map<DebugKeyType, bool>& DebugConfig::DebugKeyDic() {
    static std::map<DebugKeyType, bool> dic;
    return dic;
}

bool DebugConfig::Debug_Open() { return DebugMenuManager::Enable(); }

void DebugConfig::RegisterDebug() {
    if (!Debug_Open()) return;
    auto& dic = DebugKeyDic();
    dic.clear();
    // The enumerator's name is the store key, so renaming one abandons the value saved under its
    // old name.
    boost::mp11::mp_for_each<boost::describe::describe_enumerators<DebugKeyType>>([&](auto e) {
        dic[e.value] = Engine::PlayerPrefs::GetInt(e.name, 0) == 1;
    });
}

bool DebugConfig::CheckFuncOpen(DebugKeyType key) {
    if (!Debug_Open()) return false;
    auto& dic = DebugKeyDic();
    auto it = dic.find(key);
    return it != dic.end() && it->second;
}

void DebugConfig::SetDebugFuncValue(DebugKeyType key, bool value) {
    if (!Debug_Open()) return;
    DebugKeyDic()[key] = value;
    std::string_view name = DebugKeyName(key);
    std::string line = "keyName = [";
    line.append(name).append("] value =  [").append(value ? "True" : "False").append("]");
    Log::CommonLog::Log(line);
    Engine::PlayerPrefs::SetInt(name, value ? 1 : 0);
}

void DebugConfig::ResetForTests() { DebugKeyDic().clear(); }

DebugToggle::DebugToggle(std::function<bool()> getter, std::function<void(bool)> setter)
    : valueGet(std::move(getter)), valueSet(std::move(setter)) {}

DebugToggle::DebugToggle(DebugKeyType key, std::function<void(bool)> onValueSet, bool reverse) {
    // The inequality flips the value when reverse is true: a stored false shows as on. A reversed
    // toggle therefore also reads on while the menu is disabled.
    valueGet = [key, reverse] { return DebugConfig::CheckFuncOpen(key) != reverse; };
    valueSet = [key, reverse, onValueSet = std::move(onValueSet)](bool value) {
        // Mirrors the getter's flip: with reverse true, switching on stores false.
        bool stored = value != reverse;
        DebugConfig::SetDebugFuncValue(key, stored);
        if (onValueSet) onValueSet(stored);
    };
}

bool DebugToggle::IsOn() const { return valueGet ? valueGet() : false; }

void DebugToggle::Switch() const {
    if (valueSet) valueSet(!IsOn());
}

} // namespace ModuleRuntime::DebugMenu
