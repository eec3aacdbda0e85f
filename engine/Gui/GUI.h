#pragma once
// The immediate-mode GUI: components that take part (GuiCallback) draw in one OnGUI pass a
// frame, which the player runs after the late update. Controls answer at once (a button
// returns true in the pass it is pressed in) and every pass records what it drew, in order,
// with the rectangle, text, colours and style (GuiHost::LastPass).
//
// There are no pixels or fonts: text is measured by GUIStyle::CalcSize's fixed metric. The
// layout (GUILayout) is one pass that stacks controls in their groups as they come; it does
// not share out the width of a horizontal group between expanding controls.
//
// Coordinates are the GUI's: origin at the upper left, y downwards. Inside a window the
// plain GUI calls are relative to the window; the recording is always in screen pixels.
// Main thread only.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/GUIStyle.h"
#include "engine/Math.h"

namespace Engine {

struct GUIContent {
    std::string text;
    std::string tooltip;

    GUIContent() = default;
    GUIContent(std::string text_) : text(std::move(text_)) {}
    GUIContent(const char* text_) : text(text_ ? text_ : "") {}
    GUIContent(std::string text_, std::string tooltip_) : text(std::move(text_)), tooltip(std::move(tooltip_)) {}
};

// The styles the controls use unless they are given one, and the font of every text. The
// skin is shared: a change to one of its styles holds for everyone from then on.
struct GUISkin {
    Ref<Font> font;
    GUIStyle box, button, toggle, label, window, scrollView;

    // The engine's look: light text, buttons centred, windows with a title bar.
    static GUISkin Default();
};

enum class EventType {
    MouseDown = 0,
    MouseUp = 1,
    MouseMove = 2,
    MouseDrag = 3,
    Repaint = 7,
    Layout = 8,
    Used = 12,
};

// The pointer event the current pass handles.
class Event {
public:
    EventType type = EventType::Repaint;
    Vector2 mousePosition;
    // Movement since the pointer's last event.
    Vector2 delta;
    int button = 0;

    // Marks the event as handled: later controls of the pass no longer see it.
    void Use() { type = EventType::Used; }

    static Event& current();
};

class GUILayoutOption {
public:
    enum class Kind { FixedWidth, FixedHeight, StretchWidth };
    Kind kind;
    float value;
};

class GUI {
public:
    static GUISkin& skin();
    // Multiplies text and backgrounds; the content colour multiplies text only; the
    // background colour multiplies backgrounds only. Each is white at the start of a
    // component's pass.
    static Color color();
    static void SetColor(Color value);
    static Color contentColor();
    static void SetContentColor(Color value);
    static Color backgroundColor();
    static void SetBackgroundColor(Color value);

    static void Label(Rect position, const GUIContent& content);
    static void Label(Rect position, const GUIContent& content, const GUIStyle& style);
    static bool Button(Rect position, const GUIContent& content);
    static bool Button(Rect position, const GUIContent& content, const GUIStyle& style);
    static bool Toggle(Rect position, bool value, const GUIContent& content);
    static bool Toggle(Rect position, bool value, const GUIContent& content, const GUIStyle& style);

    using WindowFunction = std::function<void(int)>;
    // Draws the window and its content at once; returns where it now is (moved by a drag
    // on its DragWindow area).
    static Rect Window(int id, Rect clientRect, const WindowFunction& func, const GUIContent& title);
    static Rect Window(int id, Rect clientRect, const WindowFunction& func, const GUIContent& title,
                       const GUIStyle& style);
    // Inside a window function: a pointer pressed in `position` (window coordinates) drags
    // the window.
    static void DragWindow(Rect position);
};

class GUILayout {
public:
    static GUILayoutOption Width(float width) { return {GUILayoutOption::Kind::FixedWidth, width}; }
    static GUILayoutOption Height(float height) { return {GUILayoutOption::Kind::FixedHeight, height}; }
    static GUILayoutOption ExpandWidth(bool expand) {
        return {GUILayoutOption::Kind::StretchWidth, expand ? 1.0f : 0.0f};
    }
    using Options = std::initializer_list<GUILayoutOption>;

    static void Label(const GUIContent& content, Options options = {});
    static void Label(const GUIContent& content, const GUIStyle& style, Options options = {});
    static bool Button(const GUIContent& content, Options options = {});
    static bool Button(const GUIContent& content, const GUIStyle& style, Options options = {});
    static bool Toggle(bool value, const GUIContent& content, Options options = {});
    static bool Toggle(bool value, const GUIContent& content, const GUIStyle& style, Options options = {});

    static void BeginHorizontal(Options options = {});
    static void BeginHorizontal(const GUIStyle& style, Options options = {});
    static void EndHorizontal();
    static void BeginVertical(Options options = {});
    static void BeginVertical(const GUIStyle& style, Options options = {});
    static void EndVertical();
    // Fills what its group has left; the content is laid out shifted by the position.
    static Vector2 BeginScrollView(Vector2 scrollPosition, Options options = {});
    static Vector2 BeginScrollView(Vector2 scrollPosition, const GUIStyle& style, Options options = {});
    static void EndScrollView();
};

// A component that draws in the GUI pass: inherit it beside MonoBehaviour. OnGUI runs while
// the component is enabled and its object active, in the order the components were made.
class GuiCallback {
public:
    virtual void OnGUI() = 0;

protected:
    GuiCallback();
    GuiCallback(const GuiCallback&);
    GuiCallback& operator=(const GuiCallback&) { return *this; }
    virtual ~GuiCallback();
};

enum class GuiDrawKind { Label, Button, Toggle, Window, ScrollView, Group };

// One drawn control, in screen pixels.
struct GuiDrawCommand {
    GuiDrawKind kind = GuiDrawKind::Label;
    Rect rect;
    std::string text;
    // The style's text colour for the control's state, times the content colour and colour.
    Color textColor;
    Color contentColor;
    // The background colour times the colour.
    Color backgroundColor;
    // The style's font size (0: the default).
    int fontSize = 0;
    bool on = false;
    int windowId = 0;
    Vector2 scrollPosition;
    Ref<Font> font;
    GUIStyle style;
};

// The player's side of the GUI, and the tests'.
class GuiHost {
public:
    // One OnGUI pass over the taking-part components. The player calls it once per frame.
    static void RunPass();
    // What the last pass drew.
    static const std::vector<GuiDrawCommand>& LastPass();

    // The next pass presses the `occurrence`-th button or toggle whose text is `text`.
    static void ClickLabel(std::string text, int occurrence = 0);
    // The next pass presses the first button or toggle whose rectangle holds the point.
    static void ClickAt(Vector2 position);
    // The next passes handle these pointer events, one each. Without one, a pass reads the
    // engine's mouse (Engine::Input): a press, a release, or a move while pressed.
    static void QueueEvent(EventType type, Vector2 position);

    // The default skin, no scripted input, nothing recorded.
    static void ResetForTests();
};

} // namespace Engine
