/*
 * Gathers debug entries from loaded types that implement IDebugMenu into a tree of named lists and
 * draws it as columns of buttons. AddMenus runs the providers and files each entry under its
 * slash-separated path. Update turns touch gestures into the openGUI flag; OnGUI follows that
 * flag, keeps the touch-blocking overlay in step with it and draws the panel. layerOptIdxList
 * holds the selected index for each depth of the tree, so the open path survives from one pass to
 * the next.
 */
#include "diagnostics/DebugMenu/DebugMenuManager.h"

#include <cmath>
#include <mutex>
#include <unordered_map>

#include "core/Log/CommonLog.h"
#include "diagnostics/DebugMenu/BlockGameTouchOverlay.h"
#include "engine/Input.h"
#include "engine/Screen.h"
#include "engine/Time.h"
#include "runtime/Collections/List.h"
#include "runtime/Exception.h"

MR_REGISTER_INTERFACE(ModuleRuntime::DebugMenu::IDebugMenu)
MR_REGISTER_TYPE(ModuleRuntime::DebugMenu::DebugMenuManager)

namespace ModuleRuntime::DebugMenu {

namespace {

using Log::CommonLog;
using Log::MAuthor;

struct Priorities {
    std::mutex lock;
    std::unordered_map<std::type_index, int> byType;
};
Priorities& priorities() {
    // Built on first use, so a call during static initialisation finds it ready, and never
    // deleted, so a late call at exit still does.
    static Priorities* p = new Priorities();
    return *p;
}

bool& enableFlag() {
    static bool enable = false;
    return enable;
}

// Under the default rounding mode ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int HalfEven(float value) { return static_cast<int>(std::nearbyint(value)); }

} // namespace

// The action wins when both are set. With neither, the entry becomes a toggle that reads off and
// ignores clicks.
std::pair<std::string, MenuValue> DebugFunc::ToKeyValuePair() const {
    if (action) return {name, MenuValue(action)};
    return {name, MenuValue(debugToggle)};
}

// Registering a type again replaces its earlier priority; the result is true either way.
bool DebugMenuPriorityAttribute::Register(const std::type_info& type, int priority) {
    auto& p = priorities();
    std::lock_guard lock(p.lock);
    p.byType[std::type_index(type)] = priority;
    return true;
}

int DebugMenuPriorityAttribute::Of(const System::Type& type) {
    auto& p = priorities();
    std::lock_guard lock(p.lock);
    auto it = p.byType.find(type.TypeIndex());
    return it == p.byType.end() ? DefaultPriority : it->second;
}

void DebugMenuPathHandle::Dispose() {
    // The pointer is cleared before the pop, so disposing the same handle again does nothing.
    if (auto* manager = std::exchange(debugMenuManager, nullptr)) manager->PopPath();
}

bool DebugMenuManager::Enable() { return enableFlag(); }
void DebugMenuManager::SetEnable(bool value) { enableFlag() = value; }

void DebugMenuManager::ResetForTests() {
    SetEnable(false);
    DebugConfig::ResetForTests();
    MonoSingleton<DebugMenuManager>::ResetForTests();
}

// PopPath drops whichever prefix is last, not the one its handle pushed, so nested handles must be
// disposed in reverse order. The handle keeps a bare pointer to this manager and must not be
// disposed after it is gone.
DebugMenuPathHandle DebugMenuManager::PushMenu(std::string path) {
    menuPathStack.push_back(std::move(path));
    return DebugMenuPathHandle(this);
}

void DebugMenuManager::PopPath() {
    if (!menuPathStack.empty()) menuPathStack.pop_back();
}

std::vector<const System::Type*> DebugMenuManager::GetLoadableTypes(const System::Assembly& assembly) {
    std::vector<const System::Type*> types = assembly.GetTypes();
    std::erase(types, nullptr);
    return types;
}

// Provider types are first collected and sorted, then created and drained one by one. Entries are
// appended to the catalogue, so calling this twice without ClearMenus lists each leaf twice.
void DebugMenuManager::AddMenus() {
    CommonLog::Log(MAuthor::Orvik, "Begin AddMenus");
    const System::Type& menuType = System::TypeOf<IDebugMenu>();
    System::Collections::Generic::List<TypeWithPriority> providers;
    for (const System::Assembly* assembly : System::Assembly::GetAssemblies()) {
        if (!assembly) continue;
        for (const System::Type* type : GetLoadableTypes(*assembly)) {
            // IDebugMenu is assignable from itself, so interfaces have to be skipped before
            // anything is instantiated.
            if (type->IsInterface() || !menuType.IsAssignableFrom(*type)) continue;
            providers.Add(TypeWithPriority{type, DebugMenuPriorityAttribute::Of(*type)});
            CommonLog::Log(MAuthor::Orvik, "add type to menus " + type->Name());
        }
    }
    // Lower priorities run first, so their entries stand earlier in the menus they share with
    // others.
    providers.Sort([](const TypeWithPriority& a, const TypeWithPriority& b) {
        return a.priority < b.priority ? -1 : (a.priority > b.priority ? 1 : 0);
    });
    for (int i = 0; i < providers.Count(); ++i) {
        const System::Type* type = providers[i].type;
        std::shared_ptr<System::Object> instance = type->CreateInstance();
        auto* provider = dynamic_cast<IDebugMenu*>(instance.get());
        if (!provider) throw System::InvalidCastException();
        // The instance has to outlive this sequence: a coroutine provider may use its own members
        // each time it resumes.
        Sequence<DebugFunc> items = provider->CreateDebugMenu(*this);
        while (items.MoveNext()) {
            auto [name, value] = items.Current().ToKeyValuePair();
            std::string path;
            // Read afresh for each item, after MoveNext has run the provider up to its yield. With
            // "A" and "B" on the stack, an entry "C" gets the path "A/B/C".
            if (!menuPathStack.empty()) {
                for (const std::string& prefix : menuPathStack) path.append(prefix).push_back('/');
            }
            path += name;
            auto [list, last] = FindOrCreateCatalogParentByPath(std::move(path), catalogue, true);
            list->push_back(MenuEntry{std::move(last), std::move(value)});
        }
    }
}

void DebugMenuManager::ClearMenus() { catalogue->clear(); }

// An entry of that name which is not a submenu is logged and passed over, and the search goes on.
// A leaf and a submenu can therefore share a name within one list.
SubMenu DebugMenuManager::FindOrCreateCatalogParent(const std::string& name, const SubMenu& parent) {
    for (const MenuEntry& entry : *parent) {
        if (entry.name != name) continue;
        if (const SubMenu* sub = std::get_if<SubMenu>(&entry.value); sub && *sub) return *sub;
        CommonLog::Error(name + " founded is not a menu list");
    }
    auto list = std::make_shared<MenuList>();
    parent->push_back(MenuEntry{name, list});
    return list;
}

// Walks one submenu per path part, creating those not found, and returns the list reached with the
// last part. With ignoreLastName, "A/B/C" gives the list of B and the name "C"; without it the
// walk enters C too. Empty parts count, so "A//B" passes through a submenu with an empty name.
std::pair<SubMenu, std::string> DebugMenuManager::FindOrCreateCatalogParentByPath(std::string path,
                                                                                  const SubMenu& parent,
                                                                                  bool ignoreLastName) {
    for (char& c : path)
        if (c == '\\') c = '/';
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) {
            parts.push_back(path.substr(start));
            break;
        }
        parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    SubMenu list = parent;
    // Even an empty path yields one part, so the subtraction cannot wrap and parts.back() is
    // valid.
    std::size_t walk = ignoreLastName ? parts.size() - 1 : parts.size();
    for (std::size_t i = 0; i < walk; ++i) list = FindOrCreateCatalogParent(parts[i], list);
    return {list, parts.back()};
}

// While closed, three or four fingers build up time, and the panel opens once TIGGER_TIME is
// reached with four down; any other count starts over. While open, two or more fingers close it.
void DebugMenuManager::Update() {
    if (!Enable()) return;
    int n = Engine::Input::touchCount();
    if (openGUI) {
        if (n > 1) {
            // triggerOccur stops one touch from acting twice. The fingers that opened the panel
            // must drop to one or none before a new touch can close it, and after closing, the
            // count must leave three and four before it can open again.
            if (!triggerOccur) {
                triggerOccur = true;
                openGUI = false;
            }
            return;
        }
        triggerOccur = false;
        time = 0;
        return;
    }
    if (n != 3 && n != 4) {
        triggerOccur = false;
        time = 0;
        return;
    }
    time += Engine::Time::deltaTime();
    if (time >= TIGGER_TIME && n == 4 && !triggerOccur) {
        triggerOccur = true;
        openGUI = true;
        time = 0;
    }
}

void DebugMenuManager::OnDestroy() {
    // The overlay is a separate object that Create made on its own, so it is destroyed explicitly
    // here.
    if (blockOverlay) Engine::Object::Destroy(Engine::Ref<Engine::Object>(blockOverlay.Get()));
    blockOverlay = {};
}

void DebugMenuManager::OnGUI() {
    // Acting on the change, not on the flag itself, creates or destroys the overlay once per
    // switch, however many passes the engine makes.
    if (openGUI != lastOpenGUI) {
        lastOpenGUI = openGUI;
        if (openGUI) {
            if (!blockOverlay) blockOverlay = BlockGameTouchOverlay::Create();
        } else {
            if (blockOverlay) Engine::Object::Destroy(Engine::Ref<Engine::Object>(blockOverlay.Get()));
            blockOverlay = {};
        }
    }
    if (!openGUI) return;
    DrawDebugPanel();
    Engine::GUISkin& skin = Engine::GUI::skin();
    skin.font = useFont;
    if (currentClickName) {
        skin.label.fontSize = CLICK_FONT_SIZE;
        // The remaining time doubles as the alpha, so the name fades out as it runs down.
        Engine::GUI::SetColor(Engine::Color(1, 0, 0, clickNameTime));
        Engine::Rect at(static_cast<float>(Engine::Screen::width() / 2), static_cast<float>(Engine::Screen::height() / 2),
                        300, 100);
        Engine::GUI::Label(at, *currentClickName, skin.label);
        clickNameTime -= Engine::Time::deltaTime();
        if (clickNameTime <= 0) currentClickName.reset();
    }
}

void DebugMenuManager::DrawDebugPanel() {
    Engine::GUISkin& skin = Engine::GUI::skin();
    // Built at the first draw and kept, scaled from a height of 720. At 1080, r is 1.5: font 38
    // (from 37.5), vertical padding 15, margin 22 (from 22.5) and toggle font 36.
    if (!_buttonStyle) {
        float r = static_cast<float>(Engine::Screen::height()) / 720.0f;
        Engine::GUIStyle button = skin.button;
        button.fontSize = HalfEven(25 * r);
        int vertical = static_cast<int>(10 * r);
        button.padding = Engine::RectOffset(5, 5, vertical, vertical);
        int margin = HalfEven(15 * r);
        button.margin = Engine::RectOffset(margin, margin, margin, margin);
        Engine::GUIStyle toggle = skin.toggle;
        toggle.fontSize = button.fontSize - 2;
        toggle.padding = button.padding;
        _buttonStyle = button;
        _toggleStyle = toggle;
    }
    // Holds the skin's own styles and puts them back on leaving the scope, even when a menu action
    // throws out of DrawCatalogue. It must be filled before the two assignments below.
    struct SkinSwap {
        Engine::GUISkin& skin;
        Engine::GUIStyle button, toggle;
        ~SkinSwap() {
            skin.button = std::move(button);
            skin.toggle = std::move(toggle);
        }
    } swap{skin, skin.button, skin.toggle};
    skin.button = *_buttonStyle;
    skin.toggle = *_toggleStyle;
    Engine::GUILayout::BeginHorizontal();
    DrawCatalogue(0, catalogue);
    Engine::GUILayout::EndHorizontal();
}

// Draws one level in columns of PAGE_COUNT entries, then handles that level's selection: a submenu
// is drawn beside it by recursion, while any other entry is deselected and run.
void DebugMenuManager::DrawCatalogue(int layer, const SubMenu& listRef) {
    SubMenu list = listRef;  // kept alive if an entry's action empties its parent
    if (!list) return;
    auto layerIndex = static_cast<std::size_t>(layer);
    for (std::size_t column = 0; column * PAGE_COUNT < list->size(); ++column) {
        Engine::GUILayout::BeginVertical();
        for (std::size_t i = column * PAGE_COUNT; i < list->size() && i < (column + 1) * PAGE_COUNT; ++i) {
            const MenuEntry& entry = (*list)[i];
            std::string label = i < static_cast<std::size_t>(PAGE_COUNT)
                                    ? std::to_string(i + 1) + ": " + entry.name
                                    : entry.name;
            bool selected = layerIndex < layerOptIdxList.size() && layerOptIdxList[layerIndex] == static_cast<int>(i);
            Engine::Color background = selected ? HOVER_COLOR : BG_COLOR;
            // A toggle's colour shows its state in place of the selection.
            if (const auto* toggle = std::get_if<DebugToggle>(&entry.value))
                background = toggle->IsOn() ? TOGGLE_ON_COLOR : TOGGLE_OFF_COLOR;
            Engine::GUI::SetBackgroundColor(background);
            if (Engine::GUILayout::Button(label)) {
                // Cutting the path here drops the selections of deeper levels, so the new index
                // lands at this layer's position. With [2, 0, 3], clicking entry 5 at layer 1
                // leaves [2, 5].
                if (layerOptIdxList.size() > layerIndex) layerOptIdxList.resize(layerIndex);
                layerOptIdxList.push_back(static_cast<int>(i));
            }
        }
        Engine::GUILayout::EndVertical();
    }
    Engine::GUI::SetBackgroundColor(Engine::Color::white());

    // A selection left past the entries (a shorter tree, ClearMenus) selects nothing.
    if (layerIndex >= layerOptIdxList.size()) return;
    int selected = layerOptIdxList[layerIndex];
    if (selected < 0 || static_cast<std::size_t>(selected) >= list->size()) return;
    // Copied because the action may clear or grow the list, which would leave a reference
    // dangling.
    MenuEntry entry = (*list)[static_cast<std::size_t>(selected)];
    if (const SubMenu* sub = std::get_if<SubMenu>(&entry.value)) {
        DrawCatalogue(layer + 1, *sub);
        return;
    }
    // Deselected before it runs, so a failing entry is not run again on every pass.
    layerOptIdxList.resize(layerIndex);
    currentClickName = entry.name;
    clickNameTime = CLICK_FLASH_TIME;
    // Submenus have returned above, so the visitor needs no branch for them.
    std::visit(
        [](auto& value) {
            using V = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<V, std::function<void()>>) {
                if (value) value();
            } else if constexpr (std::is_same_v<V, DebugIntAction>) {
                if (value.action) value.action(value.argument);
            } else if constexpr (std::is_same_v<V, DebugToggle>) {
                value.Switch();
            }
        },
        entry.value);
}

} // namespace ModuleRuntime::DebugMenu
