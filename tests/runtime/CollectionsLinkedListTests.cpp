/*
 * Exercises LinkedList<T> from outside: insertion, removal, node reuse, error texts, searches,
 * change detection while enumerating, and very long lists. The tests build their own lists and
 * share nothing but two helpers. Items reads forward through the iterators and Backwards follows
 * Last and Previous, so comparing both results proves the links in the two directions. Nodes are
 * held by shared pointers, which lets a test keep one after its list has dropped it and then
 * inspect its state.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/Collections/LinkedList.h"

#include "tests/support/MessageOf.h"

using namespace System;
using namespace System::Collections::Generic;

namespace {

using TestSupport::ExpectThrows;

template <class T>
std::vector<T> Items(const LinkedList<T>& l) {
    return std::vector<T>(l.begin(), l.end());
}

// Walks both ways, so a broken Previous link shows too.
template <class T>
std::vector<T> Backwards(const LinkedList<T>& l) {
    std::vector<T> out;
    // The walk relies on the first node's Previous being null to stop; for an empty list Last is
    // already null, so the result is empty.
    for (auto n = l.Last(); n; n = n->Previous()) out.push_back(n->Value());
    return out;
}

} // namespace

TEST(CollectionsLinkedList, AddsInEveryPosition) {
    LinkedList<std::string> l;
    auto b = l.AddLast("b");
    l.AddFirst("a");
    auto d = l.AddLast("d");
    l.AddBefore(d, "c");
    l.AddAfter(d, "e");
    // This overload takes a ready-made node instead of a value. By now "c" follows b, so "b2" has
    // to be linked between two existing nodes.
    l.AddAfter(b, std::make_shared<LinkedListNode<std::string>>("b2"));
    EXPECT_EQ(Items(l), (std::vector<std::string>{"a", "b", "b2", "c", "d", "e"}));
    EXPECT_EQ(Backwards(l), (std::vector<std::string>{"e", "d", "c", "b2", "b", "a"}));
    EXPECT_EQ(l.Count(), 6);
    EXPECT_EQ(l.First()->Value(), "a");
    EXPECT_EQ(l.Last()->Value(), "e");
    EXPECT_EQ(l.First()->Previous(), nullptr);
    EXPECT_EQ(l.Last()->Next(), nullptr);
    EXPECT_EQ(b->List(), &l);
}

TEST(CollectionsLinkedList, RemovedNodesStayValidAndCanBeAddedAgain) {
    LinkedList<int> l{1, 2, 3};
    LinkedList<int>::NodePtr middle = l.Find(2);
    // Removing by node must clear the node's list and both links but keep its value, otherwise it
    // could not be inserted elsewhere later.
    l.Remove(middle);
    EXPECT_EQ(middle->List(), nullptr);
    EXPECT_EQ(middle->Next(), nullptr);
    EXPECT_EQ(middle->Previous(), nullptr);
    EXPECT_EQ(middle->Value(), 2);
    EXPECT_EQ(Items(l), (std::vector<int>{1, 3}));
    EXPECT_EQ(Backwards(l), (std::vector<int>{3, 1}));

    // Taken before Clear, since afterwards the list no longer leads to this node. Clear has to
    // detach the nodes one by one, not just forget its ends.
    auto first = l.First();
    l.Clear();
    EXPECT_EQ(first->List(), nullptr);
    EXPECT_EQ(first->Next(), nullptr);
    EXPECT_EQ(l.First(), nullptr);
    EXPECT_EQ(l.Last(), nullptr);

    // Only detached nodes are accepted by a list, so these two adds also prove that Remove and
    // Clear really released them. SetValue then turns the stored 2 into 20 in place.
    LinkedList<int> other;
    other.AddLast(middle);
    other.AddFirst(first);
    middle->SetValue(20);
    EXPECT_EQ(Items(other), (std::vector<int>{1, 20}));
    EXPECT_EQ(middle->List(), &other);

    // A node whose list is gone is detached, not dangling.
    LinkedList<int>::NodePtr survivor;
    {
        // The list dies at the closing brace while survivor still owns its last node, so the
        // destructor has to cut that node's links.
        LinkedList<int> scoped{7, 8};
        survivor = scoped.Last();
    }
    EXPECT_EQ(survivor->List(), nullptr);
    EXPECT_EQ(survivor->Previous(), nullptr);
    EXPECT_EQ(survivor->Value(), 8);
}

TEST(CollectionsLinkedList, ErrorTexts) {
    LinkedList<int> a{1, 2};
    LinkedList<int> b{3};
    // A node of another list fails in two ways: as the node to insert it is "already attached", as
    // the position or the node to remove it is "not mine".
    auto foreign = b.First();
    const std::string attached = "The LinkedList node already belongs to a LinkedList.";
    const std::string notMine = "The LinkedList node does not belong to current LinkedList.";
    const std::string empty = "The LinkedList is empty.";
    const std::string nullNode = "Value cannot be null. (Parameter 'node')";
    ExpectThrows<InvalidOperationException>([&] { a.AddLast(foreign); }, attached);
    ExpectThrows<InvalidOperationException>([&] { a.AddFirst(a.First()); }, attached);
    ExpectThrows<InvalidOperationException>([&] { a.AddAfter(a.First(), foreign); }, attached);
    ExpectThrows<InvalidOperationException>([&] { a.Remove(foreign); }, notMine);
    ExpectThrows<InvalidOperationException>([&] { a.AddBefore(foreign, 5); }, notMine);
    // The new node here is detached and fine, so the error comes from the position node.
    ExpectThrows<InvalidOperationException>([&] { a.AddAfter(foreign, std::make_shared<LinkedListNode<int>>(5)); }, notMine);
    ExpectThrows<ArgumentNullException>([&] { a.AddLast(LinkedList<int>::NodePtr()); }, nullNode);
    ExpectThrows<ArgumentNullException>([&] { a.AddBefore(nullptr, 1); }, nullNode);
    ExpectThrows<ArgumentNullException>([&] { a.Remove(LinkedList<int>::NodePtr()); }, nullNode);
    EXPECT_EQ(Items(a), (std::vector<int>{1, 2}));  // nothing changed
    EXPECT_EQ(Items(b), (std::vector<int>{3}));

    LinkedList<int> none;
    ExpectThrows<InvalidOperationException>([&] { none.RemoveFirst(); }, empty);
    ExpectThrows<InvalidOperationException>([&] { none.RemoveLast(); }, empty);
    // Two slots, two elements: starting at 1 leaves room for one, starting at 0 fits exactly.
    std::vector<int> small(2);
    ExpectThrows<ArgumentException>([&] { a.CopyTo(small, 1); },
                                    "Destination array is not long enough to copy all the items in the collection. "
                                    "Check array index and length.");
    a.CopyTo(small, 0);
    EXPECT_EQ(small, (std::vector<int>{1, 2}));
}

TEST(CollectionsLinkedList, SearchesAndRemovals) {
    LinkedList<int> l{1, 2, 1, 3};
    EXPECT_EQ(l.Find(1), l.First());
    EXPECT_EQ(l.FindLast(1), l.First()->Next()->Next());
    EXPECT_EQ(l.Find(9), nullptr);
    EXPECT_TRUE(l.Contains(3));
    EXPECT_TRUE(l.Remove(1));  // the first match
    EXPECT_EQ(Items(l), (std::vector<int>{2, 1, 3}));
    EXPECT_FALSE(l.Remove(9));
    l.RemoveFirst();
    l.RemoveLast();
    EXPECT_EQ(Items(l), (std::vector<int>{1}));
    EXPECT_EQ(Backwards(l), (std::vector<int>{1}));
    // Removing the sole node must reset both ends; the AddLast below would link to a stale node if
    // Last were kept.
    l.RemoveLast();
    EXPECT_EQ(l.Count(), 0);
    EXPECT_EQ(l.First(), nullptr);
    l.AddLast(4);
    EXPECT_EQ(Backwards(l), (std::vector<int>{4}));
}

TEST(CollectionsLinkedList, ChangeCheck) {
    LinkedList<std::string> l{"a", "b", "c"};
    std::vector<std::string> seen;
    EXPECT_THROW(
        for (auto& s : l) {
            seen.push_back(s);
            if (s == "b") {
                // The loop's own increment detects this removal, so "c" is never seen.
                l.Remove(l.Find("b"));  // the element stays readable until the step
                seen.push_back(s + "!");
            }
        },
        InvalidOperationException);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "b!"}));

    auto it = l.begin();
    l.First()->SetValue("z");  // not a change
    EXPECT_NO_THROW(++it);
    l.AddLast("d");
    EXPECT_THROW(++it, InvalidOperationException);

    // Unlike List's enumerator, this one throws when Current is read before the first step.
    auto e = l.GetEnumerator();
    EXPECT_THROW(e.Current(), InvalidOperationException);
    ASSERT_TRUE(e.MoveNext());
    EXPECT_EQ(e.Current(), "z");
    l.Clear();
    EXPECT_THROW(e.MoveNext(), InvalidOperationException);
    EXPECT_THROW(e.Reset(), InvalidOperationException);
}

TEST(CollectionsLinkedList, LongListsTearDownWithoutRecursion) {
    LinkedList<int> l;
    // If nodes released their successors recursively, a chain this long could exhaust the stack.
    for (int i = 0; i < 300000; ++i) l.AddLast(i);
    // Nodes know their list, so a move has to repoint them at the new owner, and a copy needs
    // nodes of its own.
    LinkedList<int> moved = std::move(l);
    EXPECT_EQ(moved.Count(), 300000);
    EXPECT_EQ(moved.First()->List(), &moved);
    EXPECT_EQ(l.Count(), 0);  // NOLINT(bugprone-use-after-move)
    LinkedList<int> copy = moved;
    EXPECT_EQ(copy.Last()->Value(), 299999);
    EXPECT_EQ(copy.Last()->List(), &copy);
    // Clear tears down one long chain; the copy's destructor does the same to the other at the end
    // of the test.
    moved.Clear();
}
