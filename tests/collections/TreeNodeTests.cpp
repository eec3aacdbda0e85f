// TreeNode: moves between parents, refused adds (grandchild, ancestor), pre-order walks and a
// chain deeper than any call stack.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "collections/DataStructures/TreeNode.h"
#include "runtime/Exception.h"

using ModuleRuntime::DataStructures::TreeNode;

namespace {

// Builds small trees from shared nodes and checks them by the names a walk returns. Node stores a
// std::string in the tree node, Name casts it back, and Walk gathers the names in the order
// Traverse visits them, so one vector comparison checks both membership and sibling order. The
// tests keep their own shared_ptr to nodes they question after a move or removal. The deep chain
// stores int values and compares them with a running count, so it bypasses these helpers.
std::shared_ptr<TreeNode> Node(const char* name) { return std::make_shared<TreeNode>(std::string(name)); }

// Throws std::bad_any_cast for a node whose data is not a std::string, so a tree of int nodes
// cannot go through Walk.
std::string Name(const TreeNode& n) { return std::any_cast<std::string>(n.Data()); }

std::vector<std::string> Walk(TreeNode& root) {
    std::vector<std::string> out;
    root.Traverse([&](TreeNode& n) { out.push_back(Name(n)); });
    return out;
}

TEST(TreeNode, AddingAChildAgainKeepsItsPlaceAndMovingLeavesOnlyTheNewParent) {
    auto a = Node("a"), b = Node("b"), x = Node("x"), y = Node("y");
    a->AddChild(x);
    a->AddChild(y);
    a->AddChild(x);
    EXPECT_EQ(Walk(*a), (std::vector<std::string>{"a", "x", "y"}));
    // With z already in place, the walk of b shows that a moved child is appended behind its new
    // siblings.
    b->AddChild(Node("z"));
    b->AddChild(x);
    EXPECT_EQ(x->Parent(), b);
    EXPECT_EQ(Walk(*a), (std::vector<std::string>{"a", "y"}));
    EXPECT_EQ(Walk(*b), (std::vector<std::string>{"b", "z", "x"}));
}

TEST(TreeNode, RefusesGrandchildAncestorSelfAndNull) {
    auto root = Node("root"), child = Node("child"), grandchild = Node("grandchild");
    root->AddChild(child);
    child->AddChild(grandchild);
    root->AddChild(grandchild);  // already below
    EXPECT_EQ(grandchild->Parent(), child);
    grandchild->AddChild(root);  // would close a cycle
    EXPECT_EQ(root->Parent(), nullptr);
    EXPECT_EQ(grandchild->Children().Count(), 0);
    child->AddChild(child);
    child->AddChild(nullptr);
    EXPECT_EQ(Walk(*root), (std::vector<std::string>{"root", "child", "grandchild"}));
    EXPECT_TRUE(grandchild->IsDescendantOf(root));
    EXPECT_FALSE(root->IsDescendantOf(grandchild));
    EXPECT_FALSE(root->IsDescendantOf(root));
    EXPECT_FALSE(root->IsDescendantOf(nullptr));
}

TEST(TreeNode, RemoveChildOfAStrangerChangesNothing) {
    auto a = Node("a"), b = Node("b"), c = Node("c");
    a->AddChild(c);
    b->RemoveChild(c);
    EXPECT_EQ(c->Parent(), a);
    a->RemoveChild(c);
    EXPECT_EQ(c->Parent(), nullptr);
    EXPECT_EQ(a->Children().Count(), 0);
}

TEST(TreeNode, TraverseIsPreOrder) {
    auto root = Node("root"), b = Node("b"), c = Node("c"), d = Node("d");
    root->AddChild(b);
    root->AddChild(c);
    b->AddChild(d);
    EXPECT_EQ(Walk(*root), (std::vector<std::string>{"root", "b", "d", "c"}));
}

TEST(TreeNode, ChangingAChildListDuringTraverseRaises) {
    auto root = Node("root"), b = Node("b"), c = Node("c");
    root->AddChild(b);
    root->AddChild(c);
    EXPECT_THROW(root->Traverse([&](TreeNode& n) {
        // The walk stands on b, a child of root, while root's own list loses c, the entry that
        // would come next.
        if (Name(n) == "b") root->RemoveChild(c);
    }),
                 System::InvalidOperationException);
}

TEST(TreeNode, HundredThousandDeepChainWalksAndFrees) {
    constexpr int depth = 100000;
    auto root = std::make_shared<TreeNode>(0);
    auto tip = root;
    for (int i = 1; i < depth; ++i) {
        auto next = std::make_shared<TreeNode>(i);
        tip->AddChild(next);
        tip = next;
    }
    int visited = 0;
    bool inOrder = true;
    // The && stops evaluating after the first mismatch, so visited stops rising as well: a low
    // count can mean wrong order, not missing nodes.
    root->Traverse([&](TreeNode& n) { inOrder = inOrder && std::any_cast<int>(n.Data()) == visited++; });
    EXPECT_EQ(visited, depth);
    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(tip->IsDescendantOf(root));
    // root is the last outside owner of the top node, while tip still owns the deepest one. That
    // node survives with no parent, which shows that a child does not keep its parent alive.
    root.reset();  // frees the chain without one destructor frame per level
    EXPECT_EQ(tip->Parent(), nullptr);
}

} // namespace
