#pragma once
// A text label drawn in the world (not a UI text): its text and size, kept as data.

#include <string>

#include "engine/Component.h"
#include "engine/Math.h"

namespace Engine {

class TextMesh : public Component {
public:
    TextMesh() = default;
    TextMesh(const TextMesh&) = default;

    const std::string& text() const noexcept { return _text; }
    void SetText(std::string value) { _text = std::move(value); }
    int fontSize() const noexcept { return _fontSize; }
    void SetFontSize(int value) noexcept { _fontSize = value; }
    Color color() const noexcept { return _color; }
    void SetColor(Color value) noexcept { _color = value; }

private:
    std::string _text;
    int _fontSize = 0;
    Color _color = Color::white();
};

} // namespace Engine
