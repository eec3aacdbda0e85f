#include "collections/DataStructures/TreeNode.h"

#include <deque>
#include <utility>
#include <vector>

#include "runtime/Exception.h"

namespace ModuleRuntime::DataStructures {

TreeNode::TreeNode(std::any data) : _data(std::move(data)) {}

// A long chain would otherwise free itself by recursion, one destructor per level.
TreeNode::~TreeNode() {
    if (_children.Count() == 0) return;
    std::vector<NodePtr> pending;
    for (auto& child : _children) pending.push_back(std::move(child));
    while (!pending.empty()) {
        NodePtr node = std::move(pending.back());
        pending.pop_back();
        if (node && node.use_count() == 1) {
            for (auto& grandchild : node->_children) pending.push_back(std::move(grandchild));
        }
    }
}

bool TreeNode::IsDescendantOf(const TreeNode* node) const {
    if (!node) return false;
    for (NodePtr p = Parent(); p; p = p->Parent())
        if (p.get() == node) return true;
    return false;
}

bool TreeNode::IsDescendantOf(const NodePtr& node) const { return IsDescendantOf(node.get()); }

void TreeNode::AddChild(const NodePtr& child) {
    if (!child || child.get() == this) return;
    if (child->IsDescendantOf(this)) return;  // already below this node
    // An ancestor would close a cycle. A node without children is no one's ancestor, which
    // spares the walk up when a chain grows at its tip.
    if (child->_children.Count() > 0 && IsDescendantOf(child.get())) return;
    NodePtr self = weak_from_this().lock();
    if (!self) throw System::InvalidOperationException("A TreeNode must be owned by a std::shared_ptr.");
    if (NodePtr old = child->Parent()) old->_children.Remove(child);
    child->_parent = self;
    _children.Add(child);
}

void TreeNode::RemoveChild(const NodePtr& child) {
    if (!child || !_children.Remove(child)) return;
    child->_parent.reset();
}

void TreeNode::Traverse(const std::function<void(TreeNode&)>& action) {
    struct Frame {
        NodePtr node;  // keeps the node and its child list alive while it is walked
        ChildList::Enumerator children;
    };
    NodePtr self = weak_from_this().lock();
    action(*this);
    std::deque<Frame> stack;
    stack.push_back(Frame{std::move(self), ChildList::Enumerator(&_children)});
    while (!stack.empty()) {
        if (!stack.back().children.MoveNext()) {
            stack.pop_back();
            continue;
        }
        NodePtr child = stack.back().children.Current();
        action(*child);
        ChildList* list = &child->_children;
        stack.push_back(Frame{std::move(child), ChildList::Enumerator(list)});
    }
}

} // namespace ModuleRuntime::DataStructures
