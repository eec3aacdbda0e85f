/*
 * Brings scene objects into a numbered state by passing an index from the controller through its
 * recorders to their nodes. A node acts only when the index equals its triggerState and its target
 * exists. Nodes that drive a component find or add it in OnInit, so OnStateChanged has no effect
 * on them before that; the recorders' TryInit ensures the order.
 */
#include "ui/StateControl/StateController.h"

namespace Lurn::StateControl {

namespace {
// TAdd is the type created when no T is found, for a T that cannot be added itself. A null object
// gives an empty reference, which later makes the node skip its update.
template <class T, class TAdd = T>
Engine::Ref<T> GetOrAdd(const Engine::Ref<Engine::GameObject>& object) {
    if (!object) return {};
    if (auto found = object->GetComponent<T>()) return found;
    return object->AddComponent<TAdd>();
}
} // namespace

bool ColorsEqual(const Engine::Color& a, const Engine::Color& b) noexcept {
    const float r = a.r - b.r, g = a.g - b.g, bl = a.b - b.b, al = a.a - b.a;
    // A difference of 0.001 in one channel gives 1e-6 and counts as a change; 0.000001 gives 1e-12
    // and does not.
    return r * r + g * g + bl * bl + al * al < 9.9999994e-11f;
}

void StateNodeActive::OnStateChanged(int state) {
    // Nothing is undone for other states, so an object without a node for the new state keeps its
    // previous look.
    if (state != triggerState || !stateNode) return;
    if (stateNode->activeSelf() != stateValue) stateNode->SetActive(stateValue);
}

void StateNodeColorImage::OnInit(const Engine::Ref<Engine::GameObject>& object) {
    StateNode::OnInit(object);
    // Graphic itself cannot be added: an image is the plain graphic.
    _graphic = GetOrAdd<Engine::Graphic, Engine::Image>(object);
}

void StateNodeColorImage::OnStateChanged(int state) {
    if (state != triggerState || !_graphic) return;
    if (!ColorsEqual(_graphic->color(), stateValue)) _graphic->SetColor(stateValue);
}

void StateNodeColorRender::OnInit(const Engine::Ref<Engine::GameObject>& object) {
    StateNode::OnInit(object);
    _renderer = GetOrAdd<Engine::SpriteRenderer>(object);
}

void StateNodeColorRender::OnStateChanged(int state) {
    if (state != triggerState || !_renderer) return;
    if (!ColorsEqual(_renderer->color(), stateValue)) _renderer->SetColor(stateValue);
}

void StateNodeSpriteImage::OnInit(const Engine::Ref<Engine::GameObject>& object) {
    StateNode::OnInit(object);
    _image = GetOrAdd<Engine::Image>(object);
}

void StateNodeSpriteImage::OnStateChanged(int state) {
    if (state != triggerState || !_image) return;
    // A null stateValue is not filtered out: it is passed on when the image currently has a
    // sprite.
    if (!(_image->sprite() == stateValue)) _image->SetSprite(stateValue);
}

void StateNodeSpriteRender::OnInit(const Engine::Ref<Engine::GameObject>& object) {
    StateNode::OnInit(object);
    _renderer = GetOrAdd<Engine::SpriteRenderer>(object);
}

void StateNodeSpriteRender::OnStateChanged(int state) {
    if (state != triggerState || !_renderer) return;
    if (!(_renderer->sprite() == stateValue)) _renderer->SetSprite(stateValue);
}

void StateNodeTmpText::OnInit(const Engine::Ref<Engine::GameObject>& object) {
    StateNode::OnInit(object);
    _text = GetOrAdd<Engine::Text>(object);
}

void StateNodeTmpText::OnStateChanged(int state) {
    if (state != triggerState || !_text) return;
    if (_text->text() != stateValue) _text->SetText(stateValue);
}

void StateRecorderColorImage::SetStateValue(int stateIndex, Engine::Color color) {
    for (auto& node : nodeList) {
        if (node.triggerState != stateIndex) continue;
        // Must precede the update, which needs the graphic found by OnInit; after the first call
        // it does nothing.
        TryInit();
        node.stateValue = color;
        node.OnStateChanged(stateIndex);
        return;
    }
}

void StateController::Refresh() {
    // By index: a recorder's update may change the list.
    for (std::size_t i = 0; i < stateNodeRecorderList.size(); ++i) {
        // The copied reference stays usable even if the update reallocates the list.
        Engine::Ref<StateRecorder> recorder = stateNodeRecorderList[i];
        if (recorder) recorder->UpdateState(currentStateIndex);
    }
}

void StateController::SetSelectedState(int state) {
    // Stored before the refresh, which reads it. Setting the same index again still runs all
    // recorders.
    currentStateIndex = state;
    Refresh();
}

} // namespace Lurn::StateControl
