#pragma once
// How an immediate-mode control is drawn (engine/Gui/GUI.h). Nothing draws here; the values
// are kept and every GUI pass records what it would have drawn with them.

#include <string_view>

#include "engine/Graphics.h"
#include "engine/Math.h"
#include "engine/Object.h"

namespace Engine {

enum class TextAnchor {
    UpperLeft = 0, UpperCenter = 1, UpperRight = 2,
    MiddleLeft = 3, MiddleCenter = 4, MiddleRight = 5,
    LowerLeft = 6, LowerCenter = 7, LowerRight = 8,
};

enum class FontStyle { Normal = 0, Bold = 1, Italic = 2, BoldAndItalic = 3 };

// A font the GUI writes with. There are no glyphs: every text is measured by the fixed
// metric of GUIStyle::CalcSize.
class Font : public Object {
public:
    explicit Font(std::string_view fontName = "Arial") { SetName(std::string(fontName)); }
    Font(const Font&) = default;

protected:
    std::unique_ptr<Object> CloneObject() const override { return std::make_unique<Font>(*this); }
};

struct RectOffset {
    int left = 0, right = 0, top = 0, bottom = 0;
    constexpr RectOffset() = default;
    constexpr RectOffset(int l, int r, int t, int b) : left(l), right(r), top(t), bottom(b) {}
    constexpr int horizontal() const noexcept { return left + right; }
    constexpr int vertical() const noexcept { return top + bottom; }
};

struct GUIStyleState {
    Color textColor = Color(0, 0, 0, 1);
    Ref<Texture2D> background;
};

struct GUIStyle {
    // Pixels per character and per line of the fixed text metric, as fractions of the size.
    static constexpr float CharWidthPerSize = 0.5f;
    static constexpr float LineHeightPerSize = 1.25f;
    // What a font size of 0 stands for.
    static constexpr int DefaultFontSize = 13;

    TextAnchor alignment = TextAnchor::UpperLeft;
    int fontSize = 0;
    FontStyle fontStyle = FontStyle::Normal;
    bool wordWrap = false;
    GUIStyleState normal, hover, active, focused;
    GUIStyleState onNormal, onHover, onActive, onFocused;
    RectOffset padding, margin;
    // Above 0: the control's size, whatever its text.
    float fixedWidth = 0, fixedHeight = 0;
    // In a layout: takes the width its group has left.
    bool stretchWidth = false;
    Ref<Font> font;

    // Text size by the fixed metric, padding included: UTF-16 units x size x 0.5 wide, lines
    // x size x 1.25 high (size 0 counts as 13).
    Vector2 CalcSize(std::string_view text) const;
};

} // namespace Engine
