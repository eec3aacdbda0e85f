/*
 * Numbers the UI panels and leads from an id to its name and from a view's C++ type to its id.
 * Binding fills one process-wide table behind a mutex and the lookups read it, so a type has to be
 * bound before its lookup gives a real id. The comparer lets containers be keyed by panel id, and
 * the event class carries a delta time through the event base.
 */
#pragma once
// Panel ids, the panel action and the view-type binding the panel roots read.
//
// The name of an id is the content address of its view; id x 20 is the sorting order of the
// view's root canvas; the id is also the level compared with the block levels.

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

#include <boost/describe/enum.hpp>

#include "core/Event/BaseEventArgs.h"

namespace ModuleRuntime::UIFrame {

// Values run from 0 in declaration order, so the order is data: a panel inserted in the middle
// raises each later id by one and its sorting order by 20. MobileHomePanel is 2 and sorts at 40;
// HudOperationPanel is 21 and sorts at 420. A new enumerator also needs its own entry in the list
// below, since Boost.Describe knows only the ones written there.
enum class ePanelID : int {
    // Zero, so a value-initialised ePanelID equals the result of a failed type lookup.
    None,
    MobileLoginPanel,
    MobileHomePanel,
    MobileNewBieRewardPanel,
    MobileGameModePanel,
    TutorialPanel,
    MobileCreateRoomPanel,
    MobileCustomFillRoomPanel,
    MobileCustomRoomPanel,
    MobileBagPanel,
    MobileFunctionMenu,
    MobileWalletPanel,
    BuyPassPanel,
    MobilePlayerInfoPanel,
    MobileXpPanel,
    MobileLootBoxPanel,
    MobileMailPanel,
    MobileShopPanel,
    MobileShopPurchasePanel,
    UserPermissionPanel,
    MobileWebViewPanel,
    HudOperationPanel,
    MainPagePanel,
    GonnaWinPanel,
    ArmyProduceDialog,
    ChatDialog,
    ChatOperationConfirmDialog,
    ArmamentCardDialog,
    ChooseBuildingTalentDialog,
    ComboRewardDialog,
    EconomicConferenceDialog,
    BaseUpgradeDialog,
    TurnNotifyDialog,
    TileRewardDialog,
    ExchangeCardsPanel,
    ClaimCardPanel,
    GameEndDialog,
    GameResultDialog,
    LoadingPanel,
    ReplayPanel,
    CardGetPanel,
    MockLoginPanel,
    BiddingPanel,
    ExitBattlePanel,
    TipsPanel,
    ReconnectPanel,
    WaitNetworkPanel,
    GuideMaskPanel,
    GuideArrowPanel,
    GuideTipsPanel,
    GuideAITurnPanel,
    AssistantPanel,
    ConfirmListDialog,
    NoticeDialog,
    ToastDialog,
    MobileNoticeDialog,
    BotHostPanel,
    MenuPanel,
    SettingDialog,
    // The last id, 59, hence the highest sorting order: 59 x 20 = 1180. A panel added after it
    // sorts above it.
    ConfirmDialog,
};

// Written out entry by entry: the one-line form stops at 52 enumerators.
BOOST_DESCRIBE_ENUM_BEGIN(ePanelID)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, None)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, MobileLoginPanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, MobileHomePanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, MobileNewBieRewardPanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, MobileGameModePanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, TutorialPanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, MobileCreateRoomPanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, MobileCustomFillRoomPanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, MobileCustomRoomPanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, MobileBagPanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, MobileFunctionMenu)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, MobileWalletPanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, BuyPassPanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, MobilePlayerInfoPanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, MobileXpPanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, MobileLootBoxPanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, MobileMailPanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, MobileShopPanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, MobileShopPurchasePanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, UserPermissionPanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, MobileWebViewPanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, HudOperationPanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, MainPagePanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, GonnaWinPanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, ArmyProduceDialog)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, ChatDialog)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, ChatOperationConfirmDialog)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, ArmamentCardDialog)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, ChooseBuildingTalentDialog)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, ComboRewardDialog)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, EconomicConferenceDialog)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, BaseUpgradeDialog)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, TurnNotifyDialog)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, TileRewardDialog)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, ExchangeCardsPanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, ClaimCardPanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, GameEndDialog)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, GameResultDialog)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, LoadingPanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, ReplayPanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, CardGetPanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, MockLoginPanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, BiddingPanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, ExitBattlePanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, TipsPanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, ReconnectPanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, WaitNetworkPanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, GuideMaskPanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, GuideArrowPanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, GuideTipsPanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, GuideAITurnPanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, AssistantPanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, ConfirmListDialog)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, NoticeDialog)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, ToastDialog)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, MobileNoticeDialog)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, BotHostPanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, MenuPanel)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, SettingDialog)
BOOST_DESCRIBE_ENUM_ENTRY(ePanelID, ConfirmDialog)
BOOST_DESCRIBE_ENUM_END(ePanelID)

enum class ePanelAction : int { Open = 0, Close = 1 };
// Two enumerators fit the one-line macro; a new action must be added here as well as in the enum.
BOOST_DESCRIBE_ENUM(ePanelAction, Open, Close)

// The id's name: its view's content address ("MobileLoginPanel").
std::string PanelIDName(ePanelID id);

// View type -> panel id. Every panel constructor binds its view type; the first binding wins.
class ePanelPathHelper {
public:
    // Takes the table's mutex, so panels built on different threads may bind at once. Binding a
    // type again does nothing, even with another id.
    static void BindRuntimePanelIDByViewType(std::type_index viewType, ePanelID panelID);
    // None for an unbound type.
    static ePanelID GetRuntimePanelIDByViewType(std::type_index viewType);
    // Looks up exactly the type named: typeid of a type ignores references and top-level const but
    // not inheritance, so asking for a base class does not find a binding made for a derived view.
    template <class TView>
    static ePanelID GetRuntimePanelIDByViewType() {
        return GetRuntimePanelIDByViewType(std::type_index(typeid(TView)));
    }
    // Removes every binding; each lookup then gives None until its view type is bound again.
    static void ResetForTests();

private:
    // Keeps the map and its mutex in one object, so both are built together on the first call of
    // state().
    struct State {
        std::mutex lock;
        std::unordered_map<std::type_index, ePanelID> map;
    };
    // Returns without locking: a caller takes the lock before touching the map.
    static State& state();
};

// Holds no data, so one shared instance serves any number of maps.
struct ePanelIDComparer {
    bool Equals(ePanelID x, ePanelID y) const noexcept { return x == y; }
    // The id is its own hash, so two different ids never share one: MobileBagPanel gives 9.
    int GetHashCode(ePanelID id) const noexcept { return static_cast<int>(id); }
    // As hasher and key-equal of the standard maps.
    std::size_t operator()(ePanelID id) const noexcept { return static_cast<std::size_t>(static_cast<int>(id)); }
    // The argument count picks the overload: one id hashes, two compare. That lets this struct
    // serve as both the Hash and the KeyEqual of std::unordered_map.
    bool operator()(ePanelID x, ePanelID y) const noexcept { return x == y; }
};

namespace EnumComparerRef {
// The shared comparer for maps keyed by panel id.
const ePanelIDComparer& ePanelIDComparer();
} // namespace EnumComparerRef

// Declared for game code; the frame fires it nowhere.
class UIDoUpdateEventArgs : public Event::BaseEventArgs<UIDoUpdateEventArgs> {
public:
    float DeltaTime = 0.0f;
    // Passes the base's Create a callback that writes DeltaTime; as Clear keeps the old value,
    // this write is what sets it.
    static std::shared_ptr<UIDoUpdateEventArgs> Create(float deltaTime);
    // Leaves DeltaTime as it was.
    void Clear() override {}
};

} // namespace ModuleRuntime::UIFrame
