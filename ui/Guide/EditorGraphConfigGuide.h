/*
 * Holds a guide graph as an editor works on it: a struct for each kind of node, with its values in
 * shared boxes, and a graph object that owns the start and end nodes and a list for each other
 * kind. MakeBox fills in the defaults when a node is created, and CloneGraphNodeData later writes
 * into those same boxes, so code holding a box stays in touch with its node. Links, groups and
 * notes are stored beside the nodes as plain values.
 */
#pragma once
// Editor form of a guide: the same steps with their editor positions, boxed field by field,
// plus groups and sticky notes. The node editor itself lives outside this system.

#include <memory>
#include <string>
#include <vector>

#include "engine/Math.h"
#include "engine/Resources.h"
#include "ui/Guide/GuideRuntimeConfig.h"

namespace FrameworkRoot::Plugins::LurnGuide::Editor::Scripts::Data {

// Leaving TV at void selects the specialization below, which has no key: ValueContainer<int> holds
// just an int, while ValueContainer<int, float> holds an int key and a float value. The primary
// template cannot serve the first case, as a member of type void is not allowed.
template <class T, class TV = void>
struct ValueContainer {
    T key{};
    TV value{};
};

template <class T>
struct ValueContainer<T, void> {
    T value{};
};

class IEditorGraphNodeData {
public:
    virtual ~IEditorGraphNodeData() = default;
    virtual std::shared_ptr<ValueContainer<std::string>> Guid() const = 0;
    virtual void SetGuid(std::shared_ptr<ValueContainer<std::string>> value) = 0;
    virtual Engine::Vector2 Position() const = 0;
    virtual void SetPosition(Engine::Vector2 value) = 0;
};

template <class T>
using Box = std::shared_ptr<ValueContainer<T>>;

// Allocates a new box at each call, so nodes that use it in their default initializers start with
// boxes of their own. Without an argument the value is T's default: 0 for an int, an empty string
// for text.
template <class T>
Box<T> MakeBox(T value = T{}) {
    return std::make_shared<ValueContainer<T>>(ValueContainer<T>{std::move(value)});
}

// The box initializer runs only when a node is built afresh. Copying a node copies its pointers,
// and both nodes then share their boxes; CloneGraphNodeData copies the values alone.
class EditorNodeData : public virtual IEditorGraphNodeData {
public:
    std::shared_ptr<ValueContainer<std::string>> Guid() const override { return guid; }
    // Puts another box in place of the current one, so holders of the old box no longer follow
    // this node's guid. To change the guid for them too, write to the value of the box that Guid
    // returns.
    void SetGuid(std::shared_ptr<ValueContainer<std::string>> value) override { guid = std::move(value); }
    Engine::Vector2 Position() const override { return position; }
    void SetPosition(Engine::Vector2 value) override { position = value; }

    Engine::Vector2 position;
    Box<std::string> guid = MakeBox<std::string>();
};

struct EditorNodeDataStart : EditorNodeData {};
struct EditorNodeDataEnd : EditorNodeData {};

struct EditorNodeDataUITips : EditorNodeData {
    Box<std::string> panelId = MakeBox<std::string>();
    Box<std::string> path = MakeBox<std::string>();
    Box<std::string> description = MakeBox<std::string>();
};

struct EditorNodeDataButtonClick : EditorNodeData {
    Box<std::string> panelId = MakeBox<std::string>();
    Box<std::string> path = MakeBox<std::string>();
    Box<std::string> description = MakeBox<std::string>();
    // Starts at -1 rather than the 0 that MakeBox<int>() would give, so a fresh node differs from
    // one set to 0.
    Box<int> msgType = MakeBox<int>(-1);
};

struct EditorNodeDataButtonHold : EditorNodeData {
    Box<std::string> panelId = MakeBox<std::string>();
    Box<std::string> path = MakeBox<std::string>();
    Box<std::string> description = MakeBox<std::string>();
};

struct EditorNodeDataGridClick : EditorNodeData {
    Box<int> gridId = MakeBox<int>();
    Box<std::string> description = MakeBox<std::string>();
    Box<float> offsetX = MakeBox<float>(0);
    Box<float> offsetY = MakeBox<float>(100);
    Box<float> maskSizeDeltaX = MakeBox<float>(100);
    Box<float> maskSizeDeltaY = MakeBox<float>(100);
};

struct EditorNodeDataGridDrag : EditorNodeData {
    Box<int> fromGridId = MakeBox<int>();
    Box<int> toGridId = MakeBox<int>();
    Box<float> offsetX = MakeBox<float>(0);
    Box<float> offsetY = MakeBox<float>(100);
    Box<float> maskSizeDeltaX = MakeBox<float>(100);
    Box<float> maskSizeDeltaY = MakeBox<float>(100);
    Box<std::string> description = MakeBox<std::string>();
    Box<int> msgType = MakeBox<int>(-1);
};

struct EditorNodeDataGridTips : EditorNodeData {
    Box<int> gridId = MakeBox<int>();
    Box<float> offsetX = MakeBox<float>(0);
    // Tips start at -200 here and in the multi-grid type, against 100 in the grid click and drag
    // types.
    Box<float> offsetY = MakeBox<float>(-200);
    Box<float> maskSizeDeltaX = MakeBox<float>(100);
    Box<float> maskSizeDeltaY = MakeBox<float>(100);
    Box<std::string> description = MakeBox<std::string>();
};

// Has the layout fields of the single-grid type, but names its grids in one string in place of an
// int.
struct EditorNodeDataMultiGridTips : EditorNodeData {
    Box<std::string> gridIdList = MakeBox<std::string>();
    Box<float> offsetX = MakeBox<float>(0);
    Box<float> offsetY = MakeBox<float>(-200);
    Box<float> maskSizeDeltaX = MakeBox<float>(100);
    Box<float> maskSizeDeltaY = MakeBox<float>(100);
    Box<std::string> description = MakeBox<std::string>();
};

// Refers to nodes by guid and not by pointer, so a group does not keep a node alive, and its
// entries remain after ClearNodeData has dropped the nodes.
struct GroupData {
    std::string groupName;
    Engine::Vector2 position;
    std::vector<std::string> containedGuids;
};

struct StickyNoteData {
    std::string title;
    std::string content;
    Engine::Vector2 position;
    Engine::Vector2 size;
};

class EditorGraphConfigGuide : public Engine::ScriptableObject {
public:
    template <class T>
    using NodeList = std::vector<std::shared_ptr<T>>;

    EditorGraphConfigGuide()
        : editorNodeDataStart(std::make_shared<EditorNodeDataStart>()),
          editorNodeDataEnd(std::make_shared<EditorNodeDataEnd>()) {}
    // Copies member by member: the new graph has its own vectors, but their pointers lead to the
    // same nodes. A change inside a node shows in both graphs, while adding or removing a node
    // shows in one. CloneObject copies in this way too.
    EditorGraphConfigGuide(const EditorGraphConfigGuide&) = default;

    // Drops every node; links, groups and notes stay.
    void ClearNodeData();

    std::vector<GroupData> groupDataList;
    std::vector<StickyNoteData> stickyNoteDataList;
    std::vector<Runtime::Data::LinkData> linkDataList;
    std::shared_ptr<EditorNodeDataStart> editorNodeDataStart;
    std::shared_ptr<EditorNodeDataEnd> editorNodeDataEnd;
    NodeList<EditorNodeDataUITips> editorNodeDataUITipsList;
    NodeList<EditorNodeDataGridTips> editorNodeDataGridTipsList;
    NodeList<EditorNodeDataMultiGridTips> editorNodeDataMultiGridTipsList;
    NodeList<EditorNodeDataGridClick> editorNodeDataGridClickList;
    NodeList<EditorNodeDataButtonClick> editorNodeDataButtonClickList;
    NodeList<EditorNodeDataButtonHold> editorNodeDataButtonHoldList;
    NodeList<EditorNodeDataGridDrag> editorNodeDataGridDragList;

protected:
    std::unique_ptr<Engine::Object> CloneObject() const override {
        return std::make_unique<EditorGraphConfigGuide>(*this);
    }
};

// Copies a node's position and boxed values into another node of its kind; the receiving
// node keeps its own boxes, so views bound to them see the new values.
namespace EditorGraphNodeDataCloner {
// The overload is picked at compile time from the declared types, so both arguments must be of one
// kind, and a node known only as EditorNodeData matches none of them.
void CloneGraphNodeData(EditorNodeDataStart& origin, const EditorNodeDataStart& target);
void CloneGraphNodeData(EditorNodeDataEnd& origin, const EditorNodeDataEnd& target);
void CloneGraphNodeData(EditorNodeDataUITips& origin, const EditorNodeDataUITips& target);
void CloneGraphNodeData(EditorNodeDataGridTips& origin, const EditorNodeDataGridTips& target);
void CloneGraphNodeData(EditorNodeDataMultiGridTips& origin, const EditorNodeDataMultiGridTips& target);
void CloneGraphNodeData(EditorNodeDataGridClick& origin, const EditorNodeDataGridClick& target);
void CloneGraphNodeData(EditorNodeDataButtonClick& origin, const EditorNodeDataButtonClick& target);
void CloneGraphNodeData(EditorNodeDataButtonHold& origin, const EditorNodeDataButtonHold& target);
void CloneGraphNodeData(EditorNodeDataGridDrag& origin, const EditorNodeDataGridDrag& target);
} // namespace EditorGraphNodeDataCloner

} // namespace FrameworkRoot::Plugins::LurnGuide::Editor::Scripts::Data

namespace FrameworkRoot::Plugins::LurnGuide {
namespace GuideDef {
inline constexpr const char* GraphViewStyleSheet = "GraphView/GraphViewStyleSheet";
inline constexpr const char* GraphNodeStyleSheet = "Nodes/GraphNodeStyleSheet";
inline constexpr const char* EditorWindowStyleSheet = "EditorWindow/EditorWindowStyleSheet";
// Has no trailing slash, so a file name appended to it needs a separator in front.
inline constexpr const char* RuntimeAssetPath = "Assets/ArtAssets/Guide/Config";
} // namespace GuideDef
} // namespace FrameworkRoot::Plugins::LurnGuide
