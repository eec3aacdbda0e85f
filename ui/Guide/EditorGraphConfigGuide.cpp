/*
 * Empties a guide graph of its nodes and copies the contents of one node into another of the same
 * kind. The CloneGraphNodeData overloads go through CopyBoxes for the position and guid that all
 * kinds have, then copy their own fields one at a time with CopyValue. In all of them origin is
 * the node written to and target the node read from.
 */
#include "ui/Guide/EditorGraphConfigGuide.h"

namespace FrameworkRoot::Plugins::LurnGuide::Editor::Scripts::Data {

// Afterwards the start and end pointers are null, unlike in a new graph, where the constructor
// creates both, so code that reads them after a clear has to check or refill them. A node still
// held elsewhere lives on.
void EditorGraphConfigGuide::ClearNodeData() {
    editorNodeDataStart.reset();
    editorNodeDataEnd.reset();
    editorNodeDataUITipsList.clear();
    editorNodeDataGridTipsList.clear();
    editorNodeDataMultiGridTipsList.clear();
    editorNodeDataGridClickList.clear();
    editorNodeDataButtonClickList.clear();
    editorNodeDataButtonHoldList.clear();
    editorNodeDataGridDragList.clear();
}

namespace EditorGraphNodeDataCloner {
namespace {
// A missing box on either side has nothing to give or nowhere to keep it.
template <class T>
void CopyValue(const Box<T>& into, const Box<T>& from) {
    // Writes into the existing box instead of replacing the pointer, so the nodes do not come to
    // share a box. With -200 in the receiver's offsetY and 50 in the source's, the same receiving
    // box then holds 50.
    if (into && from) into->value = from->value;
}

void CopyBoxes(EditorNodeData& origin, const EditorNodeData& target) {
    // The position is not boxed, so it is overwritten even when a guid box is missing.
    origin.position = target.position;
    // Both nodes carry the same guid after this; a caller that wants two distinct nodes has to
    // give one of them a new guid.
    CopyValue(origin.guid, target.guid);
}
} // namespace

void CloneGraphNodeData(EditorNodeDataStart& origin, const EditorNodeDataStart& target) { CopyBoxes(origin, target); }
void CloneGraphNodeData(EditorNodeDataEnd& origin, const EditorNodeDataEnd& target) { CopyBoxes(origin, target); }

// Fields are listed by hand, here and in the overloads below: one added to a node type must also
// be added to its overload, or the receiver keeps its old value.
void CloneGraphNodeData(EditorNodeDataUITips& origin, const EditorNodeDataUITips& target) {
    CopyBoxes(origin, target);
    CopyValue(origin.panelId, target.panelId);
    CopyValue(origin.path, target.path);
    CopyValue(origin.description, target.description);
}

void CloneGraphNodeData(EditorNodeDataGridTips& origin, const EditorNodeDataGridTips& target) {
    CopyBoxes(origin, target);
    CopyValue(origin.gridId, target.gridId);
    CopyValue(origin.offsetX, target.offsetX);
    CopyValue(origin.offsetY, target.offsetY);
    CopyValue(origin.maskSizeDeltaX, target.maskSizeDeltaX);
    CopyValue(origin.maskSizeDeltaY, target.maskSizeDeltaY);
    CopyValue(origin.description, target.description);
}

// gridIdList is a single string and is copied whole, without being parsed.
void CloneGraphNodeData(EditorNodeDataMultiGridTips& origin, const EditorNodeDataMultiGridTips& target) {
    CopyBoxes(origin, target);
    CopyValue(origin.gridIdList, target.gridIdList);
    CopyValue(origin.offsetX, target.offsetX);
    CopyValue(origin.offsetY, target.offsetY);
    CopyValue(origin.maskSizeDeltaX, target.maskSizeDeltaX);
    CopyValue(origin.maskSizeDeltaY, target.maskSizeDeltaY);
    CopyValue(origin.description, target.description);
}

void CloneGraphNodeData(EditorNodeDataGridClick& origin, const EditorNodeDataGridClick& target) {
    CopyBoxes(origin, target);
    CopyValue(origin.gridId, target.gridId);
    CopyValue(origin.description, target.description);
    CopyValue(origin.offsetX, target.offsetX);
    CopyValue(origin.offsetY, target.offsetY);
    CopyValue(origin.maskSizeDeltaX, target.maskSizeDeltaX);
    CopyValue(origin.maskSizeDeltaY, target.maskSizeDeltaY);
}

void CloneGraphNodeData(EditorNodeDataButtonClick& origin, const EditorNodeDataButtonClick& target) {
    CopyBoxes(origin, target);
    CopyValue(origin.panelId, target.panelId);
    CopyValue(origin.path, target.path);
    CopyValue(origin.description, target.description);
    CopyValue(origin.msgType, target.msgType);
}

void CloneGraphNodeData(EditorNodeDataButtonHold& origin, const EditorNodeDataButtonHold& target) {
    CopyBoxes(origin, target);
    CopyValue(origin.panelId, target.panelId);
    CopyValue(origin.path, target.path);
    CopyValue(origin.description, target.description);
}

void CloneGraphNodeData(EditorNodeDataGridDrag& origin, const EditorNodeDataGridDrag& target) {
    CopyBoxes(origin, target);
    CopyValue(origin.fromGridId, target.fromGridId);
    CopyValue(origin.toGridId, target.toGridId);
    CopyValue(origin.offsetX, target.offsetX);
    CopyValue(origin.offsetY, target.offsetY);
    CopyValue(origin.maskSizeDeltaX, target.maskSizeDeltaX);
    CopyValue(origin.maskSizeDeltaY, target.maskSizeDeltaY);
    CopyValue(origin.description, target.description);
    CopyValue(origin.msgType, target.msgType);
}

} // namespace EditorGraphNodeDataCloner
} // namespace FrameworkRoot::Plugins::LurnGuide::Editor::Scripts::Data
