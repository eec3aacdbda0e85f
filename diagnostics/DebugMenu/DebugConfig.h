#pragma once
// The game's debug switches, one integer each in the player-preferences store under the
// switch's name (1 on, anything else off). Inert while DebugMenuManager::Enable() is false:
// nothing is read or written and every switch reads off. Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>

#include <boost/describe/enum.hpp>

namespace ModuleRuntime::DebugMenu {

enum class DebugKeyType : std::int32_t {
    Debug_StopModuleUpdate = 0,
    Debug_HideAllGrid = 1,
    Debug_HideAllTroops = 2,
    Debug_HideBoundary = 3,
    Debug_HideUI = 4,
    MockBattleOpen = 5,
    ReplayBattleOpen = 6,
    RecoverAgentReplaySpeed = 7,
    RecordBattleOn = 8,
    RecordTestPairs = 9,
    OverrideMatchmaking = 10,
    EnableWebView = 11,
    Debug_ShowFPS = 12,
    StayInBattlePerformance = 13,
    AISystem = 14,
    AICardSystem = 15,
    AIFightNPCWilling = 16,
    AIDefendWilling = 17,
    AIAttackWilling = 18,
    AIAutoEndTurn = 19,
    AIROOBOT = 20,
    Editor = 21,
    Web = 22,
    Android = 23,
    IOS = 24,
    Staging = 25,
    Release = 26,
};
BOOST_DESCRIBE_ENUM(DebugKeyType, Debug_StopModuleUpdate, Debug_HideAllGrid, Debug_HideAllTroops, Debug_HideBoundary,
                    Debug_HideUI, MockBattleOpen, ReplayBattleOpen, RecoverAgentReplaySpeed, RecordBattleOn,
                    RecordTestPairs, OverrideMatchmaking, EnableWebView, Debug_ShowFPS, StayInBattlePerformance,
                    AISystem, AICardSystem, AIFightNPCWilling, AIDefendWilling, AIAttackWilling, AIAutoEndTurn,
                    AIROOBOT, Editor, Web, Android, IOS, Staging, Release)

// The enumerator's name, which is also its key in the store.
std::string_view DebugKeyName(DebugKeyType key);

class DebugConfig {
public:
    DebugConfig() = delete;

    static std::map<DebugKeyType, bool>& DebugKeyDic();

    static bool Debug_Open();
    // Reads every switch from the store, in enumeration order (an absent key reads 0).
    static void RegisterDebug();
    // The recorded value; false for a switch never read or set.
    static bool CheckFuncOpen(DebugKeyType key);
    // Records, logs "keyName = [name] value =  [True|False]" and stores 1 or 0 (unsaved).
    static void SetDebugFuncValue(DebugKeyType key, bool value);

    // Forgets every recorded value.
    static void ResetForTests();
};

// A menu entry's switch: a getter and a setter.
struct DebugToggle {
    std::function<bool()> valueGet;
    std::function<void(bool)> valueSet;

    DebugToggle() = default;
    DebugToggle(std::function<bool()> getter, std::function<void(bool)> setter);
    // Over a stored switch. `reverse` shows and sets the switch inverted; `onValueSet` hears
    // the value stored, not the one shown.
    explicit DebugToggle(DebugKeyType key, std::function<void(bool)> onValueSet = {}, bool reverse = false);

    // An unset getter reads off; an unset setter ignores the switch.
    bool IsOn() const;
    void Switch() const;
};

} // namespace ModuleRuntime::DebugMenu
