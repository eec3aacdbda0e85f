/*
 * Runs immediate-mode GUI passes against one shared state. A pass picks a single pointer event,
 * then calls OnGUI on the registered components in turn. Each control goes through the same steps:
 * layout controls first reserve a rectangle in the innermost group, buttons and toggles then test
 * it against scripted clicks and the event, and the result is appended to a recording. Rectangles
 * stay relative to the window until they are tested or recorded, when the window offset is added.
 * When the pass ends, the recording becomes the last pass, and colours, groups and offsets are
 * cleared.
 */
#include "engine/Gui/GUI.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <optional>

#include "engine/Component.h"
#include "engine/Debug.h"
#include "engine/Input.h"
#include "engine/Screen.h"
#include "runtime/Text.h"

namespace Engine {

namespace {

// An open layout group. x, y and width describe the area inside margin and padding, the cursor is
// where the next child starts, and the extents grow from x and y as children are placed. Because
// they leave out the group's own padding, EndGroup adds it back.
struct Group {
    bool horizontal = false;
    float x = 0, y = 0, width = 0, bottom = 0;
    float cursorX = 0, cursorY = 0;
    float extentW = 0, extentH = 0;
    RectOffset padding, margin;
    // Set for scroll views, whose parent is charged viewRect when they end, however large the
    // content grew.
    bool scroll = false;
    Rect viewRect;
};

// A scripted click waiting for its control; occurrence counts the matching texts still to be
// passed over.
struct LabelClick {
    std::string text;
    int occurrence = 0;
};

struct GuiState {
    GUISkin skin = GUISkin::Default();
    Color color = Color::white(), content = Color::white(), background = Color::white();

    // The one event of the running pass, shared by its components: once a control uses it, later
    // controls see type Used.
    Event event;
    std::deque<Event> queued;
    Vector2 lastPointer;
    bool pointerKnown = false;
    // Where the pointer last went down. It outlives the pass because press and release arrive in
    // different passes, and a click needs both.
    Vector2 downPosition;
    bool downKnown = false;

    std::optional<LabelClick> clickLabel;
    std::optional<Vector2> clickAt;

    // recording fills during a pass and is moved to last at its end, so a component that reads
    // LastPass from OnGUI gets the previous pass.
    std::vector<GuiDrawCommand> recording, last;

    // The layout of the current window (or of the screen), innermost group last.
    std::vector<Group> groups;
    // Screen position of the current window's origin, or zero outside windows; nested windows add
    // up.
    Vector2 offset;
    int window = 0;
    bool inWindow = false;
    // Drag movement collected by the running window function; GUI::Window adds it to the rectangle
    // it returns.
    Vector2 windowMove;
    // The window being dragged, kept by id across passes since a drag lasts for many of them.
    // ResetComponentState must leave it and dragging alone.
    int dragWindow = 0;
    bool dragging = false;

    std::vector<GuiCallback*> callbacks;
    // True while RunPass walks callbacks; destructors then write null instead of erasing, and
    // holes tells the end of the pass to compact the list.
    bool passing = false;
    bool holes = false;
};

// The state is created on first use and never destroyed, so components with static lifetime can
// still unregister while the program exits.
GuiState& S() {
    static GuiState* state = new GuiState();
    return *state;
}

// Marks a group with no lower edge. It is compared for exact equality, so bottoms are copied down
// to child groups without arithmetic.
constexpr float kUnbounded = std::numeric_limits<float>::max();

Rect ToScreen(Rect r) {
    const GuiState& s = S();
    return {r.x + s.offset.x, r.y + s.offset.y, r.width, r.height};
}

// Appends one command, resolving everything that may change later in the pass: the window offset,
// the three colours and the fallback font. Callers that need more fields filled in patch
// recording.back() right afterwards.
void Record(GuiDrawKind kind, Rect local, std::string_view text, const GUIStyle& style, bool on = false) {
    GuiState& s = S();
    GuiDrawCommand cmd;
    cmd.kind = kind;
    cmd.rect = ToScreen(local);
    cmd.text = std::string(text);
    const GUIStyleState& state = on ? style.onNormal : style.normal;
    cmd.textColor = state.textColor * s.content * s.color;
    cmd.contentColor = s.content;
    cmd.backgroundColor = s.background * s.color;
    cmd.fontSize = style.fontSize;
    cmd.on = on;
    // Id 0 stands for outside any window, so a window that itself uses id 0 looks the same in the
    // recording.
    cmd.windowId = s.inWindow ? s.window : 0;
    cmd.font = style.font ? style.font : s.skin.font;
    cmd.style = style;
    s.recording.push_back(std::move(cmd));
}

// Whether this pass presses the control at `local`: a scripted click, or a release over the
// control that was pressed over it.
bool Pressed(Rect local, std::string_view text) {
    GuiState& s = S();
    Rect r = ToScreen(local);
    // A label click ignores position. With occurrence 1, the first matching control lowers it to 0
    // and the second one is pressed. Clearing it on the hit keeps further controls with the same
    // text from being pressed too.
    if (s.clickLabel && s.clickLabel->text == text) {
        if (s.clickLabel->occurrence == 0) {
            s.clickLabel.reset();
            return true;
        }
        --s.clickLabel->occurrence;
    }
    if (s.clickAt && r.Contains(*s.clickAt)) {
        s.clickAt.reset();
        return true;
    }
    Event& e = s.event;
    // The press only claims the event, so a control drawn later at the same spot doesn't get it;
    // the click is reported on release.
    if (e.type == EventType::MouseDown && r.Contains(e.mousePosition)) {
        e.Use();
    } else if (e.type == EventType::MouseUp && s.downKnown && r.Contains(e.mousePosition) && r.Contains(s.downPosition)) {
        e.Use();
        return true;
    }
    return false;
}

Group RootGroup(float x, float y, float width, float bottom) {
    Group g;
    g.x = g.cursorX = x;
    g.y = g.cursorY = y;
    g.width = width;
    g.bottom = bottom;
    return g;
}

// Returns the innermost group, creating a screen-sized root on first use after a reset. The
// reference points into a vector, so it must not be used after another group is pushed.
Group& Current() {
    GuiState& s = S();
    if (s.groups.empty())
        s.groups.push_back(RootGroup(0, 0, static_cast<float>(Screen::width()), static_cast<float>(Screen::height())));
    return s.groups.back();
}

struct Placement {
    float width = 0, height = 0;
    bool stretch = false;
    bool fixedWidth = false;
};

// Settles a control's size in rising priority: measured size, the style's fixed sizes, then the
// options in order, where a later one of the same kind wins. A fixed width is flagged so that
// stretching can't override it.
Placement Place(Vector2 size, const GUIStyle& style, GUILayout::Options options) {
    Placement p{size.x, size.y, style.stretchWidth, false};
    if (style.fixedWidth > 0) {
        p.width = style.fixedWidth;
        p.fixedWidth = true;
    }
    if (style.fixedHeight > 0) p.height = style.fixedHeight;
    for (const GUILayoutOption& o : options) {
        switch (o.kind) {
        case GUILayoutOption::Kind::FixedWidth:
            p.width = o.value;
            p.fixedWidth = true;
            break;
        case GUILayoutOption::Kind::FixedHeight: p.height = o.value; break;
        case GUILayoutOption::Kind::StretchWidth: p.stretch = o.value != 0.0f; break;
        }
    }
    return p;
}

// Reserves the next place of the current group.
Rect NextRect(Vector2 size, const GUIStyle& style, GUILayout::Options options) {
    Placement p = Place(size, style, options);
    Group& g = Current();
    const RectOffset& m = style.margin;
    Rect r;
    if (g.horizontal) {
        r = {g.cursorX + m.left, g.y + m.top, p.width, p.height};
        g.cursorX = r.x + r.width + m.right;
        g.extentW = g.cursorX - g.x;
        g.extentH = std::max(g.extentH, m.top + p.height + m.bottom);
    } else {
        // Only a vertical group hands its width to an expanding control.
        if (p.stretch && !p.fixedWidth) p.width = std::max(p.width, g.width - m.horizontal());
        r = {g.x + m.left, g.cursorY + m.top, p.width, p.height};
        g.cursorY = r.y + r.height + m.bottom;
        g.extentH = g.cursorY - g.y;
        g.extentW = std::max(g.extentW, m.left + p.width + m.right);
    }
    return r;
}

// Opens a group at the parent's cursor without moving that cursor. The parent is charged only in
// EndGroup, once the size is known; until then controls go to the new innermost group.
void BeginGroup(bool horizontal, const GUIStyle* style) {
    Group& parent = Current();
    Group g;
    g.horizontal = horizontal;
    if (style) {
        g.padding = style->padding;
        g.margin = style->margin;
    }
    float x = parent.horizontal ? parent.cursorX : parent.x;
    float y = parent.horizontal ? parent.y : parent.cursorY;
    // A horizontal parent offers only what is left of its row: x 0, width 300 and cursorX 120
    // leave 180. An overfull row gives a negative rest, hence the clamp below.
    float width = parent.horizontal ? parent.x + parent.width - parent.cursorX : parent.width;
    g.x = g.cursorX = x + g.margin.left + g.padding.left;
    g.y = g.cursorY = y + g.margin.top + g.padding.top;
    g.width = std::max(0.0f, width - g.margin.horizontal() - g.padding.horizontal());
    g.bottom = parent.bottom;
    S().groups.push_back(g);
}

// Closes the innermost group and reserves its space in the parent through NextRect, as if it were
// a single control. The scroll flag must match, so EndVertical can't close a scroll view, nor
// EndScrollView a plain group.
void EndGroup(bool scroll) {
    GuiState& s = S();
    // A root group is never ended: an unbalanced End is ignored.
    if (s.groups.size() < 2 || s.groups.back().scroll != scroll) return;
    // Copied before the pop, because NextRect must see the parent as the current group.
    Group g = s.groups.back();
    s.groups.pop_back();
    GUIStyle reserve;
    if (scroll) {
        // Fixed sizes keep the parent from stretching the reserved place beyond the view that was
        // already recorded.
        reserve.fixedWidth = g.viewRect.width;
        reserve.fixedHeight = g.viewRect.height;
        NextRect({g.viewRect.width, g.viewRect.height}, reserve, {});
        return;
    }
    // NextRect adds the margin outside the rectangle, which therefore lines up with the content
    // start computed in BeginGroup. A group's command comes after those of its children, as its
    // size isn't known earlier.
    reserve.margin = g.margin;
    Vector2 size{g.extentW + g.padding.horizontal(), g.extentH + g.padding.vertical()};
    Rect r = NextRect(size, reserve, {});
    Record(GuiDrawKind::Group, r, {}, reserve);
}

// Gives each component a fresh start, so colours it set or groups it left open don't reach the
// next one. The skin, the event and the drag are kept.
void ResetComponentState() {
    GuiState& s = S();
    s.color = s.content = s.background = Color::white();
    s.groups.clear();
    s.offset = {};
    s.inWindow = false;
    s.window = 0;
}

// Takes one queued event if there is one, otherwise derives one from the mouse. Press and release
// take precedence over movement, but delta still carries the movement that came with them.
Event NextEvent() {
    GuiState& s = S();
    Event e;
    if (!s.queued.empty()) {
        e = s.queued.front();
        s.queued.pop_front();
    } else {
        Vector3 m = Input::mousePosition();
        // Input measures y from the bottom, the GUI from the top: on a screen 600 high, mouse y
        // 580 becomes 20.
        e.mousePosition = {m.x, static_cast<float>(Screen::height()) - m.y};
        bool moved = s.pointerKnown && !(e.mousePosition == s.lastPointer);
        if (Input::GetMouseButtonDown(0)) e.type = EventType::MouseDown;
        else if (Input::GetMouseButtonUp(0)) e.type = EventType::MouseUp;
        else if (Input::GetMouseButton(0) && moved) e.type = EventType::MouseDrag;
        else if (moved) e.type = EventType::MouseMove;
        else e.type = EventType::Repaint;
    }
    // Worked out when the event is handled, so queued events get their movement relative to the
    // one handled before. The first event ever has none.
    e.delta = s.pointerKnown ? e.mousePosition - s.lastPointer : Vector2{};
    s.lastPointer = e.mousePosition;
    s.pointerKnown = true;
    if (e.type == EventType::MouseDown) {
        s.downPosition = e.mousePosition;
        s.downKnown = true;
    }
    return e;
}

GUIStyle MakeStyle(Color text, RectOffset padding, RectOffset margin, TextAnchor alignment, bool wordWrap) {
    GUIStyle st;
    for (GUIStyleState* state : {&st.normal, &st.hover, &st.active, &st.focused, &st.onNormal, &st.onHover,
                                 &st.onActive, &st.onFocused})
        state->textColor = text;
    st.padding = padding;
    st.margin = margin;
    st.alignment = alignment;
    st.wordWrap = wordWrap;
    return st;
}

} // namespace

// Text breaks only at '\n', and the longest line sets the width. The loop runs one step past the
// end to close the last line, so empty text still counts as one line and "ab\ncde" as two lines
// with a widest run of 3.
Vector2 GUIStyle::CalcSize(std::string_view text) const {
    float size = static_cast<float>(fontSize > 0 ? fontSize : DefaultFontSize);
    int lines = 1;
    int widest = 0, run = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            run = System::Utf16::Length(text.substr(start, i - start));
            widest = std::max(widest, run);
            if (i < text.size()) ++lines;
            start = i + 1;
        }
    }
    return {static_cast<float>(widest) * size * CharWidthPerSize + static_cast<float>(padding.horizontal()),
            static_cast<float>(lines) * size * LineHeightPerSize + static_cast<float>(padding.vertical())};
}

GUISkin GUISkin::Default() {
    const Color light(0.9f, 0.9f, 0.9f, 1);
    GUISkin skin;
    skin.font = Object::Create<Font>("Arial");
    skin.box = MakeStyle(light, {4, 4, 4, 4}, {4, 4, 4, 4}, TextAnchor::UpperCenter, false);
    skin.button = MakeStyle(light, {6, 6, 3, 3}, {4, 4, 4, 4}, TextAnchor::MiddleCenter, false);
    skin.toggle = MakeStyle(light, {15, 0, 3, 0}, {4, 4, 4, 4}, TextAnchor::UpperLeft, false);
    skin.label = MakeStyle(light, {2, 2, 1, 2}, {4, 4, 2, 2}, TextAnchor::UpperLeft, true);
    skin.window = MakeStyle(light, {8, 8, 20, 8}, {0, 0, 0, 0}, TextAnchor::UpperCenter, false);
    skin.scrollView = MakeStyle(light, {0, 0, 0, 0}, {0, 0, 0, 0}, TextAnchor::UpperLeft, false);
    return skin;
}

// A mutable reference to the shared event: calling Use on it hides the event from the rest of the
// pass, including later components.
Event& Event::current() { return S().event; }

GUISkin& GUI::skin() { return S().skin; }
Color GUI::color() { return S().color; }
void GUI::SetColor(Color value) { S().color = value; }
Color GUI::contentColor() { return S().content; }
void GUI::SetContentColor(Color value) { S().content = value; }
Color GUI::backgroundColor() { return S().background; }
void GUI::SetBackgroundColor(Color value) { S().background = value; }

void GUI::Label(Rect position, const GUIContent& content) { Label(position, content, skin().label); }
void GUI::Label(Rect position, const GUIContent& content, const GUIStyle& style) {
    Record(GuiDrawKind::Label, position, content.text, style);
}

bool GUI::Button(Rect position, const GUIContent& content) { return Button(position, content, skin().button); }
bool GUI::Button(Rect position, const GUIContent& content, const GUIStyle& style) {
    bool pressed = Pressed(position, content.text);
    Record(GuiDrawKind::Button, position, content.text, style);
    return pressed;
}

bool GUI::Toggle(Rect position, bool value, const GUIContent& content) {
    return Toggle(position, value, content, skin().toggle);
}
bool GUI::Toggle(Rect position, bool value, const GUIContent& content, const GUIStyle& style) {
    // The value flips before recording, so the command already shows the new state.
    if (Pressed(position, content.text)) value = !value;
    Record(GuiDrawKind::Toggle, position, content.text, style, value);
    return value;
}

Rect GUI::Window(int id, Rect clientRect, const WindowFunction& func, const GUIContent& title) {
    return Window(id, clientRect, func, title, skin().window);
}

// Records the frame, then runs the function in a layout of its own whose root is the client area
// inside the style's padding. The frame is drawn at clientRect as given, so a drag shows once the
// caller passes the returned rectangle back in.
Rect GUI::Window(int id, Rect clientRect, const WindowFunction& func, const GUIContent& title, const GUIStyle& style) {
    GuiState& s = S();
    Record(GuiDrawKind::Window, clientRect, title.text, style);
    // Record stored the id of the enclosing window, since this one isn't entered yet.
    s.recording.back().windowId = id;
    struct Saved {
        std::vector<Group> groups;
        Vector2 offset, move;
        int window;
        bool inWindow;
    } saved{std::move(s.groups), s.offset, s.windowMove, s.window, s.inWindow};
    // Restores the outer layout even when the window function throws, so a component that catches
    // the exception can go on drawing where it was.
    struct Restore {
        Saved& saved;
        ~Restore() {
            GuiState& st = S();
            st.groups = std::move(saved.groups);
            st.offset = saved.offset;
            st.windowMove = saved.move;
            st.window = saved.window;
            st.inWindow = saved.inWindow;
        }
    };
    s.groups.clear();
    s.groups.push_back(RootGroup(static_cast<float>(style.padding.left), static_cast<float>(style.padding.top),
                                 std::max(0.0f, clientRect.width - style.padding.horizontal()),
                                 clientRect.height - style.padding.bottom));
    s.offset = s.offset + clientRect.position();
    s.window = id;
    s.inWindow = true;
    s.windowMove = {};
    Vector2 move;
    {
        Restore restore{saved};
        if (func) func(id);
        // Must be read before Restore runs, which puts back the outer window's own movement.
        move = s.windowMove;
    }
    Rect result = clientRect;
    result.x += move.x;
    result.y += move.y;
    return result;
}

// Call it after the window's buttons if the areas overlap: a button that claims the press first
// keeps it from starting a drag.
void GUI::DragWindow(Rect position) {
    GuiState& s = S();
    if (!s.inWindow) return;
    Event& e = s.event;
    if (e.type == EventType::MouseDown && ToScreen(position).Contains(e.mousePosition)) {
        s.dragWindow = s.window;
        s.dragging = true;
        e.Use();
    } else if (s.dragging && s.dragWindow == s.window) {
        if (e.type == EventType::MouseDrag) {
            s.windowMove = s.windowMove + e.delta;
            e.Use();
        } else if (e.type == EventType::MouseUp) {
            s.dragging = false;
            e.Use();
        }
    }
}

void GUILayout::Label(const GUIContent& content, Options options) { Label(content, GUI::skin().label, options); }
void GUILayout::Label(const GUIContent& content, const GUIStyle& style, Options options) {
    Rect r = NextRect(style.CalcSize(content.text), style, options);
    Record(GuiDrawKind::Label, r, content.text, style);
}

bool GUILayout::Button(const GUIContent& content, Options options) { return Button(content, GUI::skin().button, options); }
bool GUILayout::Button(const GUIContent& content, const GUIStyle& style, Options options) {
    Rect r = NextRect(style.CalcSize(content.text), style, options);
    bool pressed = Pressed(r, content.text);
    Record(GuiDrawKind::Button, r, content.text, style);
    return pressed;
}

bool GUILayout::Toggle(bool value, const GUIContent& content, Options options) {
    return Toggle(value, content, GUI::skin().toggle, options);
}
bool GUILayout::Toggle(bool value, const GUIContent& content, const GUIStyle& style, Options options) {
    Rect r = NextRect(style.CalcSize(content.text), style, options);
    if (Pressed(r, content.text)) value = !value;
    Record(GuiDrawKind::Toggle, r, content.text, style, value);
    return value;
}

void GUILayout::BeginHorizontal(Options) { BeginGroup(true, nullptr); }
void GUILayout::BeginHorizontal(const GUIStyle& style, Options) { BeginGroup(true, &style); }
void GUILayout::EndHorizontal() { EndGroup(false); }
void GUILayout::BeginVertical(Options) { BeginGroup(false, nullptr); }
void GUILayout::BeginVertical(const GUIStyle& style, Options) { BeginGroup(false, &style); }
void GUILayout::EndVertical() { EndGroup(false); }

Vector2 GUILayout::BeginScrollView(Vector2 scrollPosition, Options options) {
    return BeginScrollView(scrollPosition, GUI::skin().scrollView, options);
}

// Records the view first, then opens a group shifted by the scroll position: with y 30, the
// content starts 30 pixels higher. The position is returned unchanged.
Vector2 GUILayout::BeginScrollView(Vector2 scrollPosition, const GUIStyle& style, Options options) {
    Group& parent = Current();
    Rect view;
    view.x = parent.horizontal ? parent.cursorX : parent.x;
    view.y = parent.horizontal ? parent.y : parent.cursorY;
    view.width = parent.horizontal ? parent.x + parent.width - parent.cursorX : parent.width;
    // Takes the height left above the parent's bottom, for example 600 - 100 = 500. Inside another
    // scroll view there is no bottom, so the height is 0 unless the style or an option fixes it.
    view.height = parent.bottom == kUnbounded ? 0.0f : std::max(0.0f, parent.bottom - view.y);
    Placement p = Place({view.width, view.height}, style, options);
    if (p.fixedWidth) view.width = p.width;
    view.height = p.height;
    Record(GuiDrawKind::ScrollView, view, {}, style);
    S().recording.back().scrollPosition = scrollPosition;
    Group g;
    g.scroll = true;
    g.viewRect = view;
    g.x = g.cursorX = view.x + style.padding.left - scrollPosition.x;
    g.y = g.cursorY = view.y + style.padding.top - scrollPosition.y;
    g.width = std::max(0.0f, view.width - style.padding.horizontal());
    g.bottom = kUnbounded;
    S().groups.push_back(g);
    return scrollPosition;
}

void GUILayout::EndScrollView() { EndGroup(true); }

GuiCallback::GuiCallback() { S().callbacks.push_back(this); }
// A copied component is an object of its own and needs its own entry; the list holds addresses,
// not values.
GuiCallback::GuiCallback(const GuiCallback&) { S().callbacks.push_back(this); }

GuiCallback::~GuiCallback() {
    GuiState& s = S();
    auto it = std::find(s.callbacks.begin(), s.callbacks.end(), this);
    if (it == s.callbacks.end()) return;
    // A pass walks the list by index: leave a hole for it to skip.
    if (s.passing) {
        *it = nullptr;
        s.holes = true;
    } else {
        s.callbacks.erase(it);
    }
}

// Handles one event for all components. A call made from within OnGUI returns at once, leaving the
// running pass untouched.
void GuiHost::RunPass() {
    GuiState& s = S();
    if (s.passing) return;
    s.passing = true;
    // Ends the pass on every way out. Scripted clicks that found no control are dropped here, so
    // they can't fire in a later pass.
    struct PassEnd {
        ~PassEnd() {
            GuiState& st = S();
            st.passing = false;
            if (st.holes) {
                std::erase(st.callbacks, nullptr);
                st.holes = false;
            }
            st.clickLabel.reset();
            st.clickAt.reset();
            st.last = std::move(st.recording);
            st.recording.clear();
            ResetComponentState();
        }
    } passEnd;
    s.recording.clear();
    s.event = NextEvent();
    // Components made during the pass draw from the next one.
    std::size_t count = s.callbacks.size();
    for (std::size_t i = 0; i < count && i < s.callbacks.size(); ++i) {
        GuiCallback* cb = s.callbacks[i];
        if (!cb) continue;
        // GuiCallback isn't a Behaviour itself; the cast crosses to the component's other base,
        // and objects without one are skipped.
        auto* behaviour = dynamic_cast<Behaviour*>(cb);
        if (!behaviour || !behaviour->IsAlive() || !behaviour->gameObjectPtr() || !behaviour->isActiveAndEnabled())
            continue;
        ResetComponentState();
        // An exception is logged and costs only the rest of that component's drawing; the others
        // still get their turn.
        try {
            cb->OnGUI();
        } catch (...) {
            Debug::LogException(std::current_exception());
        }
    }
}

const std::vector<GuiDrawCommand>& GuiHost::LastPass() { return S().last; }

void GuiHost::ClickLabel(std::string text, int occurrence) { S().clickLabel = LabelClick{std::move(text), occurrence}; }
void GuiHost::ClickAt(Vector2 position) { S().clickAt = position; }

void GuiHost::QueueEvent(EventType type, Vector2 position) {
    Event e;
    e.type = type;
    e.mousePosition = position;
    S().queued.push_back(e);
}

void GuiHost::ResetForTests() {
    GuiState& s = S();
    if (s.passing) return;
    // Components register only in their constructors, so the list must survive the reset or living
    // ones would never draw again.
    auto callbacks = std::move(s.callbacks);
    s = GuiState();
    s.callbacks = std::move(callbacks);
}

} // namespace Engine
