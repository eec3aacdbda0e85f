#pragma once
// The base of the UI's interactive controls: interactable or not, and one of five selection
// states worked out from the pointer (inside, held down) and the event system's selection.
// Each time a pointer or selection event arrives the state is worked out again and handed
// to DoStateTransition, which subclasses override to show it their own way. The built-in
// transitions keep what would be shown (a tint, a sprite, an animation trigger), since
// nothing is drawn here; they never overwrite the target graphic's own colour or sprite.

#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/EventSystemHandlers.h"
#include "engine/Graphics.h"
#include "engine/Math.h"

namespace Engine::UI {

enum class SelectionState { Normal = 0, Highlighted = 1, Pressed = 2, Selected = 3, Disabled = 4 };

struct ColorBlock {
    Color normalColor = Color::white();
    Color highlightedColor{0.9607843f, 0.9607843f, 0.9607843f, 1.0f};
    Color pressedColor{0.7843137f, 0.7843137f, 0.7843137f, 1.0f};
    Color selectedColor{0.9607843f, 0.9607843f, 0.9607843f, 1.0f};
    Color disabledColor{0.7843137f, 0.7843137f, 0.7843137f, 0.5019608f};
    float colorMultiplier = 1.0f;
    float fadeDuration = 0.1f;
};

struct SpriteState {
    Ref<Sprite> highlightedSprite;
    Ref<Sprite> pressedSprite;
    Ref<Sprite> selectedSprite;
    Ref<Sprite> disabledSprite;
};

struct AnimationTriggers {
    std::string normalTrigger = "Normal";
    std::string highlightedTrigger = "Highlighted";
    std::string pressedTrigger = "Pressed";
    std::string selectedTrigger = "Selected";
    std::string disabledTrigger = "Disabled";
};

class Selectable : public MonoBehaviour,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public IPointerEnterHandler,
                   public IPointerExitHandler,
                   public ISelectHandler,
                   public IDeselectHandler {
public:
    enum class Transition { None = 0, ColorTint = 1, SpriteSwap = 2, Animation = 3 };

    ~Selectable() override;

    // Every enabled selectable, in the order enabled.
    static const std::vector<Selectable*>& allSelectablesArray();

    Transition transition = Transition::ColorTint;
    ColorBlock colors;
    SpriteState spriteState;
    AnimationTriggers animationTriggers;
    // The graphic the transition acts on; the control's own graphic when left unset at wake.
    Ref<Graphic> targetGraphic;

    bool interactable() const noexcept { return _interactable; }
    // Turning it off drops the event system's selection of it; the state is shown again.
    void SetInteractable(bool value);
    // Its own switch and those of the canvas groups above it.
    virtual bool IsInteractable() const;
    bool IsActive() const { return isActiveAndEnabled(); }

    SelectionState currentSelectionState() const;
    bool IsPressed() const { return IsActive() && _isPointerDown; }
    bool IsHighlighted() const { return IsActive() && _isPointerInside && !_isPointerDown; }
    // Makes it the event system's selected object.
    virtual void Select();

    // What the built-in transitions last showed.
    Color tintColor() const noexcept { return _tint; }
    Ref<Sprite> overrideSprite() const { return _overrideSprite; }
    const std::string& lastTrigger() const noexcept { return _lastTrigger; }

    void OnPointerDown(const PointerEventData& eventData) override;
    void OnPointerUp(const PointerEventData& eventData) override;
    void OnPointerEnter(const PointerEventData& eventData) override;
    void OnPointerExit(const PointerEventData& eventData) override;
    void OnSelect() override;
    void OnDeselect() override;

protected:
    Selectable() = default;
    Selectable(const Selectable& other);

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void RemapReferences(const CloneMap& map) override;

    // Shows `state`; `instant` skips any fade.
    virtual void DoStateTransition(SelectionState state, bool instant);
    void EvaluateAndTransitionToSelectionState();
    void InstantClearState();

    bool _isPointerInside = false;
    bool _isPointerDown = false;
    bool _hasSelection = false;

private:
    bool _interactable = true;
    bool _listed = false;
    Color _tint = Color::white();
    Ref<Sprite> _overrideSprite;
    std::string _lastTrigger;
};

} // namespace Engine::UI
