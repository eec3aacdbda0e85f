#pragma once
// Feeds the pointer's place over a UI image to the image's material ("_MouseOffset", 0..1
// across the image) and the sprite's place in its atlas ("_AtlasUVInfo").

#include "engine/Camera.h"
#include "engine/Component.h"
#include "engine/Graphics.h"

class GraphicMousePosCapture : public Engine::MonoBehaviour,
                               public Engine::IPointerMoveHandler,
                               public Engine::IPointerExitHandler {
public:
    GraphicMousePosCapture() = default;
    GraphicMousePosCapture(const GraphicMousePosCapture& other) : MonoBehaviour(other), tgtImg(other.tgtImg) {}

    Engine::Ref<Engine::Image> tgtImg;

    void OnPointerMove(const Engine::PointerEventData& eventData) override;
    void OnPointerExit(const Engine::PointerEventData& eventData) override;
    const Engine::Ref<Engine::Material>& materialInstance() const noexcept { return _tgtMatInstance; }

protected:
    void Start() override;
    // The copy made at start goes with the component.
    void OnDestroy() override;
    void RemapReferences(const Engine::CloneMap& map) override { map.RemapAll(tgtImg); }

private:
    Engine::Ref<Engine::Material> _tgtMatInstance;
    bool _ownsInstance = false;
};
