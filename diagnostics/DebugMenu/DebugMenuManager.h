#pragma once
// The touch-opened debug menu: entries offered by every loaded IDebugMenu provider, in a tree
// by their "/" paths, drawn in the GUI pass as columns of buttons, one layer beside the other.
// The four-finger gesture only works while Enable() is set; the panel draws whenever
// openGUI is true (the log console's "DebugMenu" toggle sets it too). While it is open a
// full-screen overlay blocks the game's pointer input. Main thread only.
//
// A provider is a registered class (MR_REGISTER_TYPE(T, ModuleRuntime::DebugMenu::IDebugMenu))
// with a parameterless constructor; MR_DEBUG_MENU_PRIORITY(T, n) beside it orders it (lower
// first, 1 when absent).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include "core/SingleTon/MonoSingleton.h"
#include "diagnostics/DebugMenu/DebugConfig.h"
#include "diagnostics/DebugMenu/DebugFuncSequence.h"
#include "engine/GUIStyle.h"
#include "engine/Gui/GUI.h"
#include "runtime/Object.h"
#include "runtime/Type.h"

namespace ModuleRuntime::DebugMenu {

class DebugMenuManager;

// An entry with an integer argument for its action.
struct DebugIntAction {
    std::function<void(int)> action;
    int argument = 0;
};

struct MenuEntry;
using MenuList = std::vector<MenuEntry>;
// Sub-menus are shared, so a list handed out stays valid while its parent grows.
using SubMenu = std::shared_ptr<MenuList>;
using MenuValue = std::variant<SubMenu, std::function<void()>, DebugIntAction, DebugToggle>;

struct MenuEntry {
    std::string name;
    MenuValue value;
};

// One entry a provider offers; the name may be a "/" path.
struct DebugFunc {
    std::string name;
    std::function<void()> action;
    DebugToggle debugToggle;

    DebugFunc(std::string name_, std::function<void()> action_) : name(std::move(name_)), action(std::move(action_)) {}
    DebugFunc(std::string name_, DebugToggle toggle) : name(std::move(name_)), debugToggle(std::move(toggle)) {}

    // (name, the action when set, else the toggle).
    std::pair<std::string, MenuValue> ToKeyValuePair() const;
};

class IDebugMenu : public virtual System::Object {
public:
    ~IDebugMenu() override = default;
    virtual Sequence<DebugFunc> CreateDebugMenu(DebugMenuManager& menuManager) = 0;
};

// A provider's priority, registered beside its class.
struct DebugMenuPriorityAttribute {
    static constexpr int DefaultPriority = 1;
    static bool Register(const std::type_info& type, int priority);
    // The registered priority, or DefaultPriority.
    static int Of(const System::Type& type);
};

// Pops the path prefix it was made for when disposed (or destroyed), once.
class [[nodiscard]] DebugMenuPathHandle {
public:
    explicit DebugMenuPathHandle(DebugMenuManager* manager) : debugMenuManager(manager) {}
    DebugMenuPathHandle(DebugMenuPathHandle&& other) noexcept
        : debugMenuManager(std::exchange(other.debugMenuManager, nullptr)) {}
    DebugMenuPathHandle& operator=(DebugMenuPathHandle&&) = delete;
    DebugMenuPathHandle(const DebugMenuPathHandle&) = delete;
    ~DebugMenuPathHandle() { Dispose(); }
    void Dispose();

    DebugMenuManager* debugMenuManager;
};

class DebugMenuManager : public MonoSingleton<DebugMenuManager>, public Engine::GuiCallback {
public:
    struct TypeWithPriority {
        const System::Type* type = nullptr;
        std::int32_t priority = DebugMenuPriorityAttribute::DefaultPriority;
    };

    // Master switch of the gesture and of DebugConfig.
    static bool Enable();
    static void SetEnable(bool value);

    static constexpr float TIGGER_TIME = 0.5f;
    static constexpr std::int32_t PAGE_COUNT = 9;
    static constexpr Engine::Color HOVER_COLOR{1, 0.64f, 0, 1};
    static constexpr Engine::Color BG_COLOR{1, 0, 0, 1};
    static constexpr Engine::Color TOGGLE_ON_COLOR{0, 1, 0, 1};
    static constexpr Engine::Color TOGGLE_OFF_COLOR{0, 0, 0, 1};
    static constexpr float CLICK_FLASH_TIME = 1.5f;
    static constexpr int CLICK_FONT_SIZE = 21;

    DebugMenuManager() = default;

    Engine::Ref<Engine::Font> useFont;
    std::vector<std::string> menuPathStack;
    SubMenu catalogue = std::make_shared<MenuList>();
    std::vector<std::int32_t> layerOptIdxList;
    bool openGUI = false;
    bool lastOpenGUI = false;
    std::optional<std::string> currentClickName;
    float clickNameTime = 0;
    float time = 0;
    bool triggerOccur = false;
    Engine::Ref<Engine::GameObject> blockOverlay;

    DebugMenuPathHandle PushMenu(std::string path);
    void PopPath();

    // Collects the providers of every loaded assembly and appends their entries. A provider
    // that cannot be made, or fails while yielding, ends the call with its error; what it
    // and earlier providers added stays.
    void AddMenus();
    void ClearMenus();

    // The first sub-menu named `name` in `parent`, else a new one appended to it.
    SubMenu FindOrCreateCatalogParent(const std::string& name, const SubMenu& parent);
    // Walks the parts of `path` ("\" counts as "/"), all but the last when ignoreLastName.
    std::pair<SubMenu, std::string> FindOrCreateCatalogParentByPath(std::string path, const SubMenu& parent,
                                                                    bool ignoreLastName);
    static std::vector<const System::Type*> GetLoadableTypes(const System::Assembly& assembly);

    void Init() {}
    void OnGUI() override;

    // Enable off, switches forgotten.
    static void ResetForTests();

protected:
    void Update() override;
    void OnDestroy() override;

private:
    void DrawDebugPanel();
    void DrawCatalogue(int layer, const SubMenu& list);

    std::optional<Engine::GUIStyle> _buttonStyle, _toggleStyle;
};

} // namespace ModuleRuntime::DebugMenu

#define MR_DETAIL_DEBUG_MENU_PRIORITY(id, T, n) \
    static const bool id = ::ModuleRuntime::DebugMenu::DebugMenuPriorityAttribute::Register(typeid(T), n);
// The priority of provider T (lower is asked first).
#define MR_DEBUG_MENU_PRIORITY(T, n) MR_DETAIL_DEBUG_MENU_PRIORITY(MR_DETAIL_CONCAT(mr_debug_menu_priority_, __COUNTER__), T, n)
