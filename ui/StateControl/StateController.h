#pragma once
// Visual states of a UI element: a designer records, per object, what it looks like in each
// numbered state (active flag, colours, sprites, label text), and one index switches all of
// it. Nodes write a property only when it differs, so repeating a state writes nothing.

#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/Graphics.h"
#include "engine/Math.h"

namespace Lurn::StateControl {

// One value for one property of one object in one state.
class StateNode {
public:
    virtual ~StateNode() = default;

    int triggerState = 0;
    Engine::Ref<Engine::GameObject> stateNode;

    virtual void OnInit(const Engine::Ref<Engine::GameObject>& object) { stateNode = object; }
    virtual void OnStateChanged(int state) { (void)state; }
};

class StateRecorder : public Engine::MonoBehaviour {
public:
    virtual void UpdateState(int state) { (void)state; }
    virtual void TryInit() {}

protected:
    StateRecorder() = default;
    // A clone looks its targets up again on its own object.
    StateRecorder(const StateRecorder& other) : MonoBehaviour(other) {}
    void Awake() override { TryInit(); }

    bool hasInit = false;
};

// A recorder over one node kind: every node acts on the recorder's own object.
template <class TNode>
class StateRecorderOf : public StateRecorder {
public:
    std::vector<TNode> nodeList;

    void UpdateState(int state) override {
        TryInit();
        for (auto& node : nodeList) node.OnStateChanged(state);
    }
    void TryInit() override {
        if (hasInit) return;
        hasInit = true;
        auto self = gameObject();
        for (auto& node : nodeList) node.OnInit(self);
    }

protected:
    StateRecorderOf() = default;
    StateRecorderOf(const StateRecorderOf& other) : StateRecorder(other), nodeList(other.nodeList) {}
};

// Colours count as equal when the sum of the squared channel differences is below 1e-10.
bool ColorsEqual(const Engine::Color& a, const Engine::Color& b) noexcept;

class StateNodeActive : public StateNode {
public:
    bool stateValue = false;
    void OnStateChanged(int state) override;
};

class StateNodeColorImage : public StateNode {
public:
    Engine::Color stateValue = Engine::Color::white();
    void OnInit(const Engine::Ref<Engine::GameObject>& object) override;
    void OnStateChanged(int state) override;

private:
    Engine::Ref<Engine::Graphic> _graphic;
};

class StateNodeColorRender : public StateNode {
public:
    Engine::Color stateValue = Engine::Color::white();
    void OnInit(const Engine::Ref<Engine::GameObject>& object) override;
    void OnStateChanged(int state) override;

private:
    Engine::Ref<Engine::SpriteRenderer> _renderer;
};

class StateNodeSpriteImage : public StateNode {
public:
    Engine::Ref<Engine::Sprite> stateValue;
    void OnInit(const Engine::Ref<Engine::GameObject>& object) override;
    void OnStateChanged(int state) override;

private:
    Engine::Ref<Engine::Image> _image;
};

class StateNodeSpriteRender : public StateNode {
public:
    Engine::Ref<Engine::Sprite> stateValue;
    void OnInit(const Engine::Ref<Engine::GameObject>& object) override;
    void OnStateChanged(int state) override;

private:
    Engine::Ref<Engine::SpriteRenderer> _renderer;
};

class StateNodeTmpText : public StateNode {
public:
    std::string stateValue;
    void OnInit(const Engine::Ref<Engine::GameObject>& object) override;
    void OnStateChanged(int state) override;

private:
    Engine::Ref<Engine::Text> _text;
};

class StateRecorderActive : public StateRecorderOf<StateNodeActive> {};
class StateRecorderColorRender : public StateRecorderOf<StateNodeColorRender> {};
class StateRecorderSpriteImage : public StateRecorderOf<StateNodeSpriteImage> {};
class StateRecorderSpriteRender : public StateRecorderOf<StateNodeSpriteRender> {};
class StateRecorderTmpText : public StateRecorderOf<StateNodeTmpText> {};

class StateRecorderColorImage : public StateRecorderOf<StateNodeColorImage> {
public:
    // Gives the first node of that state the colour and shows it at once, whatever state the
    // controller is in; a state without a node changes nothing.
    void SetStateValue(int stateIndex, Engine::Color color);
};

// Marks an object whose own UI control follows the state of the button above it.
class StateRecorderSelectable : public StateRecorder {};

class StateController : public Engine::MonoBehaviour {
public:
    std::vector<std::string> stateNameList;
    // Entries may be missing (null or destroyed): they are skipped.
    std::vector<Engine::Ref<StateRecorder>> stateNodeRecorderList;
    int currentStateIndex = 0;

    void Refresh();
    void SetSelectedState(int state);

protected:
    void RemapReferences(const Engine::CloneMap& map) override {
        for (auto& recorder : stateNodeRecorderList) recorder = map.Remap(recorder);
    }
};

} // namespace Lurn::StateControl
