#pragma once
// TreeNode: a general tree node carrying one value of any type, with its parent and its
// ordered children. Nodes live in std::shared_ptr (make them with std::make_shared); a child
// holds its parent weakly, so a tree is freed from its root. The tree stays free of cycles:
// AddChild refuses, silently, a node that would close one. Walks keep their own stack, so a
// deep chain cannot overflow the call stack. One thread at a time.

#include <any>
#include <functional>
#include <memory>

#include "runtime/Collections/List.h"

namespace ModuleRuntime::DataStructures {

class TreeNode : public std::enable_shared_from_this<TreeNode> {
public:
    using NodePtr = std::shared_ptr<TreeNode>;
    using ChildList = System::Collections::Generic::List<NodePtr>;

    explicit TreeNode(std::any data = {});
    ~TreeNode();
    TreeNode(const TreeNode&) = delete;
    TreeNode& operator=(const TreeNode&) = delete;

    // Null for a root.
    NodePtr Parent() const noexcept { return _parent.lock(); }
    // The list object itself.
    const ChildList& Children() const noexcept { return _children; }
    std::any& Data() noexcept { return _data; }
    const std::any& Data() const noexcept { return _data; }
    void SetData(std::any data) { _data = std::move(data); }

    // Makes child the last child of this node. Nothing happens for a null child, this node, a
    // node already anywhere below this node, or an ancestor of this node.
    void AddChild(const NodePtr& child);
    // Nothing happens when child is not a child of this node.
    void RemoveChild(const NodePtr& child);
    // Whether node is this node's parent, grandparent, ...
    bool IsDescendantOf(const NodePtr& node) const;
    bool IsDescendantOf(const TreeNode* node) const;

    // Depth first, each node before its children, children in list order. Changing a child
    // list while it is walked ends the walk with InvalidOperationException.
    void Traverse(const std::function<void(TreeNode&)>& action);

private:
    std::weak_ptr<TreeNode> _parent;
    ChildList _children;
    std::any _data;
};

} // namespace ModuleRuntime::DataStructures
