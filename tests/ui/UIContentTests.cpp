// Pooled data-bound item lists: items taken from the pool and bound in data order, surplus
// items parked inactive in the list, selection over the items, clicks forwarded through
// pointers set with Engine::Input.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "UIInteractTestScene.h"
#include "engine/Time.h"
#include "ui/UIContent/UltimateUIItemContent.h"

using namespace ModuleRuntime::UIFrame::UIContent::Content;
using Engine::GameObject;
using Engine::Ref;
using Engine::Vector2;

namespace {

// Static, because the list clones the items and they may be gone by the time the counts are read.
// The tests share these numbers, so they are reset around each test.
struct Census {
    static inline int made = 0, destroyed = 0, updates = 0, focusChanges = 0;
    static void Reset() { made = destroyed = updates = focusChanges = 0; }
};

// The item names its list type and the list names its item type, so one of them has to be declared
// ahead.
class NumberList;

class NumberItem : public UltimateUIItem<int, NumberList> {
public:
    NumberItem() = default;
    // Clones come through the copy constructor, so made counts those and not the template's own
    // component. throwOn is carried over to the clone, while shown starts at -1 again.
    NumberItem(const NumberItem& other) : UltimateUIItem(other), throwOn(other.throwOn) { ++Census::made; }
    // The tests bind no negative value, so with -1 neither hook throws.
    int throwOn = -1;
    int shown = -1;

protected:
    void UpdateViewInternal(const int& itemData) override {
        // Counted ahead of the throw: a failed bind still shows in updates, while shown keeps its
        // former value.
        ++Census::updates;
        if (itemData == throwOn) throw std::runtime_error("bad row");
        shown = itemData;
    }
    void OnFocusChange() override {
        ++Census::focusChanges;
        // Throws on gaining focus but not on losing it, so clearing a selection does not raise a
        // second exception.
        if (IsFocused() && ItemData == throwOn) throw std::runtime_error("bad focus");
    }
    void OnDestroyInternal() override { ++Census::destroyed; }
};

// The using lines open the base's item list and pool to the tests, which check clones and parked
// items directly.
class NumberList : public UltimateUIItemContent<int, NumberItem> {
public:
    using UltimateUIItemContent::Components;
    using UltimateUIItemContent::Pool;
};

// A list of another type, for the typed item's check.
class OtherList : public UltimateUIItemContent<int, NumberItem> {};

// Each test gets a fresh template and a list of 20 prebuilt items over a content object in the
// middle of the screen. Expectations combine the list's own answers with the Census counts of
// clones, binds and destructions.
class UIContentTest : public UiTest::PointerSceneFixture {
protected:
    void SetUp() override {
        PointerSceneFixture::SetUp();
        // The base teardown runs after the reset in TearDown and may still destroy items, so the
        // counts are cleared once more before the first clone of this test is made.
        Census::Reset();
        itemTemplate = GameObject::CreateAsset("Row");
        itemTemplate->AddComponent<Engine::RectTransform>();
        itemTemplate->AddComponent<Engine::Image>();
        itemTemplate->AddComponent<NumberItem>();
        list = MakeList();
    }
    void TearDown() override {
        Census::Reset();
        PointerSceneFixture::TearDown();
    }

    // A list over a content rectangle at the screen centre that already holds two headers.
    Ref<NumberList> MakeList(int preferred = 20, int startSibling = 2) {
        auto contentGo = MakeWidget("Content", {400, 300});
        // The headers take sibling places 0 and 1, which is why the default startSibling is 2:
        // item i then sits at place 2 + i, below them.
        for (int i = 0; i < 2; ++i) {
            auto header = GameObject::Create("Header" + std::to_string(i));
            header->transform()->SetParent(contentGo->transform(), false);
        }
        auto go = GameObject::Create("List");
        // Inactive until the template, content, count and start index are set, because waking is
        // what builds the items from them.
        go->SetActive(false);
        auto made = go->AddComponent<NumberList>();
        made->itemTemplate = itemTemplate;
        made->content = contentGo->GetComponent<Engine::RectTransform>();
        made->preferredItemCount = preferred;
        made->SetStartSiblingIndex(startSibling);
        go->SetActive(true);
        return made;
    }
    static std::vector<int> Range(int n) {
        std::vector<int> v;
        // Multiples of ten keep value and index apart: Range(3) is 0, 10, 20. The first value, 0,
        // equals the empty value that cleared items hold.
        for (int i = 0; i < n; ++i) v.push_back(i * 10);
        return v;
    }
    int ActiveItems() const {
        int n = 0;
        // Looks at the item's own flag, so hiding the content object above it would not change the
        // count.
        for (const auto& item : list->Components) n += item->gameObject()->activeSelf() ? 1 : 0;
        return n;
    }

    Ref<GameObject> itemTemplate;
    Ref<NumberList> list;
};

TEST_F(UIContentTest, PrebuiltItemsShowTheDataInOrderAfterTheStartSiblingIndex) {
    EXPECT_EQ(list->Components.size(), 20u);
    EXPECT_EQ(Census::made, 20);
    EXPECT_EQ(ActiveItems(), 0);
    // The prebuilt items are already held in Components, inactive, rather than waiting in the
    // pool.
    EXPECT_EQ(list->Pool->CountInactive(), 0);

    list->UpdateContent(Range(3));
    EXPECT_EQ(Census::made, 20);  // no new clone
    EXPECT_EQ(Census::updates, 3);  // hidden items are not bound
    EXPECT_EQ(list->DataCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const auto& item = list->Components[i];
        SCOPED_TRACE(i);
        EXPECT_TRUE(item->gameObject()->activeSelf());
        EXPECT_EQ(item->transform()->GetSiblingIndex(), 2 + i);
        EXPECT_EQ(item->Index, i);
        EXPECT_EQ(item->shown, i * 10);
        EXPECT_TRUE(item->Content == list);
        EXPECT_TRUE(item->transform()->parent() == list->content);
    }
    EXPECT_EQ(ActiveItems(), 3);
    // Only items that carry data count as valid: 3 of the 20 here.
    const auto valid = list->GetValidComps();
    ASSERT_EQ(valid.size(), 3u);
    EXPECT_TRUE(valid[2] == list->Components[2]);
    EXPECT_TRUE(list->GetFirstValidCompObj() == list->Components[0]->gameObject());
}

TEST_F(UIContentTest, MoreDataGrowsTheListAndLessParksTheSurplusInactive) {
    // Five more than the 20 prebuilt items, so five new clones are made.
    list->UpdateContent(Range(25));
    EXPECT_EQ(Census::made, 25);
    EXPECT_EQ(ActiveItems(), 25);
    Census::updates = 0;
    list->UpdateContent(Range(2));
    EXPECT_EQ(Census::updates, 2);
    // The 23 surplus items stay in Components for later use; nothing is cloned or destroyed by
    // shrinking.
    EXPECT_EQ(Census::made, 25);
    EXPECT_EQ(Census::destroyed, 0);
    EXPECT_EQ(list->Components.size(), 25u);
    EXPECT_EQ(ActiveItems(), 2);
    // Item 7 had index 7 and value 70 from the first bind; both are back at 0, so no stale row can
    // be found through it.
    EXPECT_EQ(list->Components[7]->Index, 0);  // cleared
    EXPECT_EQ(list->Components[7]->ItemData, 0);

    // A null argument is taken as an empty list, and the single value below as a list of one.
    list->UpdateContent(nullptr);
    EXPECT_EQ(list->DataCount(), 0);
    EXPECT_EQ(ActiveItems(), 0);
    list->UpdateContent(7);
    ASSERT_EQ(list->AllData().size(), 1u);
    EXPECT_EQ(list->Components[0]->shown, 7);
}

TEST_F(UIContentTest, ClicksOfInteractableItemsReachTheCallbackOthersOnlyTheirOwnSignal) {
    std::vector<int> clicked;
    list->OnItemClickCallback = [&](const Ref<NumberItem>& item) { clicked.push_back(item->ItemData); };
    list->UpdateContent(std::vector<int>{42});
    auto item = list->Components[0];
    int own = 0;
    item->ClickSignal.AddListener(System::Delegate<void()>([&] { ++own; }));

    Click({400, 300});
    EXPECT_EQ(clicked, std::vector<int>{42});
    EXPECT_EQ(own, 1);

    // Switching interaction off stops the list's callback but not the item's own signal: own goes
    // on to 2 while clicked keeps its one entry.
    item->SetIsInteractable(false);
    RunUntilTime(Engine::Time::time() + 0.5f);  // past the view's repeat filter
    Click({400, 300});
    EXPECT_EQ(own, 2);
    EXPECT_EQ(clicked, std::vector<int>{42});
}

TEST_F(UIContentTest, SelectionWalksEveryItemAndAnswersOutsideTheListWithNothing) {
    list->UpdateContent(std::vector<int>{5, 6, 7});
    list->SelectUnique(6);
    EXPECT_EQ(list->FocusCount(), 1);
    EXPECT_TRUE(list->FocusObject() == list->Components[1]);
    EXPECT_EQ(list->SelectedData(), std::vector<int>{6});
    // No item holds 99. The old focus on 6 is dropped all the same, so a failed unique selection
    // leaves nothing selected.
    list->SelectUnique(99);
    EXPECT_EQ(list->FocusCount(), 0);
    EXPECT_FALSE(list->FocusObject());

    list->SelectUnique(list->Components[2]);
    // SelectIndex adds to the selection instead of replacing it. SelectedData follows the order of
    // the items, not of the calls: 7 was chosen first, yet the result is 5, 7.
    list->SelectIndex(0);
    EXPECT_EQ(list->SelectedData(), (std::vector<int>{5, 7}));
    const auto* unselected = &list->UnSelectedData();
    EXPECT_EQ(&list->UnSelectedData(), unselected);  // one reused list
    // Items 0 and 2 are focused at this point and lose interaction, while the unfocused item 1
    // keeps it.
    list->InteractBunch(true, false);
    EXPECT_FALSE(list->Components[0]->IsInteractable());
    EXPECT_TRUE(list->Components[1]->IsInteractable());
    list->SetAllInteractive(true);
    EXPECT_TRUE(list->Components[0]->IsInteractable());

    list->ResetAllSelectStates();
    // 20 is one past the last item, since the list still holds 20 with three of them bound.
    for (int bad : {-1, 20, 1000}) list->SelectIndex(bad);
    EXPECT_EQ(list->FocusCount(), 0);
    EXPECT_FALSE(list->GetCompByData(99));
    EXPECT_TRUE(list->GetCompByData(7) == list->Components[2]);
    // The 17 surplus items hold the empty value 0 and are never selected.
    list->SelectUnique(0);
    EXPECT_EQ(list->FocusCount(), 0);
    list->SelectAll(true);
    EXPECT_EQ(list->FocusCount(), 3);
    // Item 12 is surplus. Passing it clears the three focused items but does not focus it, just as
    // an unknown value does.
    list->SelectUnique(list->Components[12]);
    EXPECT_EQ(list->FocusCount(), 0);
    EXPECT_TRUE(list->SelectedData().empty());
}

TEST_F(UIContentTest, ItemsThatARelayoutClearsAreUnfocused) {
    list->UpdateContent(Range(5));
    list->SelectIndex(4);
    list->SelectIndex(1);
    // Item 4 is among the cleared ones and loses its focus; item 1 is bound again, to 10 as
    // before, and keeps it.
    list->UpdateContent(Range(2));
    EXPECT_EQ(list->FocusCount(), 1);
    EXPECT_TRUE(list->FocusObject() == list->Components[1]);
    EXPECT_EQ(list->SelectedData(), std::vector<int>{10});
    EXPECT_FALSE(list->Components[4]->isFocused);
}

TEST_F(UIContentTest, AListWithoutItemsAnswersWithNothing) {
    auto empty = MakeList(0);
    EXPECT_TRUE(empty->Components.empty());
    EXPECT_FALSE(empty->GetFirstValidCompObj());
    empty->SelectFirst();
    EXPECT_EQ(empty->FocusCount(), 0);
    // With no items at all, the empty value 0 has nothing to match either.
    EXPECT_FALSE(empty->GetCompByData(0));
    EXPECT_TRUE(empty->GetValidComps().empty());
}

TEST_F(UIContentTest, FailingItemHooksAreLoggedAndTheRelayoutGoesOn) {
    UiTest::LogCapture log;
    // Set on one clone and not on the template, so just the second row, whose value is 10, fails.
    list->Components[1]->throwOn = 10;
    list->UpdateContent(Range(3));
    EXPECT_EQ(list->Components[2]->shown, 20);
    // The index is in place although the view hook threw, so a failed row can still be addressed.
    EXPECT_EQ(list->Components[1]->Index, 1);
    list->SelectIndex(1);
    EXPECT_TRUE(list->Components[1]->IsFocused());
    // One exception from the bind and one from the focus hook. The second needs ItemData to be 10,
    // so the value was stored despite the failed bind.
    EXPECT_EQ(log.Count(Engine::LogType::Exception), 2);
}

TEST_F(UIContentTest, ClearReleasesTheItemsAndTheNextBindBuildsANewPool) {
    list->OnItemClickCallback = [](const Ref<NumberItem>&) {};
    list->UpdateContent(Range(3));
    auto first = list->Components[0];
    list->SelectIndex(0);
    list->Clear();
    EXPECT_TRUE(list->Components.empty());
    EXPECT_EQ(list->DataCount(), 0);
    EXPECT_FALSE(list->Pool);
    EXPECT_FALSE(list->OnItemClickCallback);
    // Parked items went with the pool.
    EXPECT_FALSE(first);
    // The 3 bound and the 17 surplus items are destroyed alike, which also turns the reference
    // taken earlier into an empty one.
    EXPECT_EQ(Census::destroyed, 20);

    // Binding again rebuilds the 20 preferred items from the template, with one of them active.
    // The click callback was dropped by Clear and has to be set anew.
    list->UpdateContent(Range(1));
    EXPECT_TRUE(list->HasInit());
    EXPECT_EQ(list->Components.size(), 20u);
    EXPECT_EQ(ActiveItems(), 1);
}

TEST_F(UIContentTest, TheFirstBindInitialisesAListThatHasNotWoken) {
    auto go = GameObject::Create("Sleeping");
    go->SetActive(false);
    auto sleeping = go->AddComponent<NumberList>();
    sleeping->itemTemplate = itemTemplate;
    sleeping->content = MakeWidget("Content2", {100, 100})->GetComponent<Engine::RectTransform>();
    sleeping->preferredItemCount = 4;
    // The object is still inactive, so this call has to build the items itself: 4 preferred, then
    // 2 more for the six values.
    sleeping->UpdateContent(Range(6));
    EXPECT_EQ(sleeping->Components.size(), 6u);
    EXPECT_EQ(sleeping->Components[5]->shown, 50);
    go->SetActive(true);  // wakes without initialising again
    EXPECT_EQ(sleeping->Components.size(), 6u);
}

TEST_F(UIContentTest, ATypedItemOfAnotherListHasNoContent) {
    UiTest::LogCapture log;
    auto go = GameObject::Create("Other");
    go->SetActive(false);
    auto other = go->AddComponent<OtherList>();
    other->itemTemplate = itemTemplate;
    other->content = MakeWidget("Content3", {100, 100})->GetComponent<Engine::RectTransform>();
    other->preferredItemCount = 1;
    go->SetActive(true);
    // NumberItem expects a NumberList around it. The one prebuilt item finds an OtherList instead
    // and logs the error while the list wakes.
    EXPECT_EQ(log.Count(Engine::LogType::Error, "content is invalid"), 1);
    // No expectation follows: binding through an item without its typed content just has to run to
    // the end.
    other->UpdateContent(1);
}

TEST_F(UIContentTest, DestroyingTheListParksOrDestroysEveryItem) {
    list->UpdateContent(Range(25));
    // The content is a separate object, so the items are not children of what is destroyed here;
    // the list itself has to see to them.
    Engine::Object::DestroyImmediate(list->gameObject());
    // A step of the player lets destruction that is put off to the end of a frame finish before
    // the count is read.
    Engine::Player::Step();
    EXPECT_EQ(Census::destroyed, 25);
}

TEST_F(UIContentTest, DestroyingAListThatHoldsItsOwnContentLeavesNoItemBehind) {
    auto go = GameObject::Create("Owner");
    go->AddComponent<Engine::RectTransform>();
    go->transform()->SetParent(canvasGo->transform(), false);
    auto contentGo = GameObject::Create("OwnContent");
    contentGo->AddComponent<Engine::RectTransform>();
    // The content hangs below the list's own object, so destroying that object takes the list and
    // the items' parent down together.
    contentGo->transform()->SetParent(go->transform(), false);
    go->SetActive(false);
    auto owner = go->AddComponent<NumberList>();
    owner->itemTemplate = itemTemplate;
    owner->content = contentGo->GetComponent<Engine::RectTransform>();
    owner->preferredItemCount = 3;
    go->SetActive(true);
    owner->UpdateContent(Range(5));
    auto item = owner->Components[4];
    Census::destroyed = 0;
    Engine::Object::Destroy(go);
    Engine::Player::Step();
    EXPECT_FALSE(owner);
    EXPECT_FALSE(item);
    // Five items existed, three preferred and two added. Exactly five also means that none is
    // counted twice, by the list and by the hierarchy.
    EXPECT_EQ(Census::destroyed, 5);
}

TEST_F(UIContentTest, ContentVisibilityTogglesTheContentObject) {
    EXPECT_TRUE(list->ContentVisible());
    list->ToggleContentVisible();
    EXPECT_FALSE(list->ContentVisible());
    list->SetContentVisible(true);
    EXPECT_TRUE(list->ContentVisible());
    list->content = nullptr;
    // Without a content object the toggle does nothing and the list counts as not visible.
    list->ToggleContentVisible();
    EXPECT_FALSE(list->ContentVisible());
}

// Data that can be absent: absent values select and find nothing.
struct Record {
    int id = 0;
};
using RecordPtr = std::shared_ptr<Record>;

class RecordItem : public UltimateUIItem<RecordPtr> {
public:
    RecordItem() = default;
    RecordItem(const RecordItem&) = default;

protected:
    // Nothing to show: the test below looks at lookup and selection alone.
    void UpdateViewInternal(const RecordPtr&) override {}
};

class RecordList : public UltimateUIItemContent<RecordPtr, RecordItem> {
public:
    using UltimateUIItemContent::Components;
};

TEST_F(UIContentTest, AbsentDataValuesAreNeverFoundOrSelected) {
    auto tmpl = GameObject::CreateAsset("RecordRow");
    tmpl->AddComponent<Engine::RectTransform>();
    tmpl->AddComponent<RecordItem>();
    auto go = GameObject::Create("Records");
    go->SetActive(false);
    auto records = go->AddComponent<RecordList>();
    records->itemTemplate = tmpl;
    records->content = MakeWidget("RecordContent", {100, 100})->GetComponent<Engine::RectTransform>();
    records->preferredItemCount = 3;
    go->SetActive(true);
    auto a = std::make_shared<Record>(Record{1});
    // Two of the three items now hold null, the second row by its data and the third as surplus. A
    // search for null could match either, yet has to return nothing.
    records->UpdateContent(std::vector<RecordPtr>{a, nullptr});
    EXPECT_FALSE(records->GetCompByData(nullptr));
    EXPECT_TRUE(records->GetCompByData(a) == records->Components[0]);
    // The type is spelled out to pick the overload for data, since SelectUnique also takes an
    // item.
    records->SelectUnique(RecordPtr());
    EXPECT_EQ(records->FocusCount(), 0);
    // Shared pointers compare by address, so the row is found through the same Record object and
    // not through an equal id.
    records->SelectUnique(a);
    EXPECT_EQ(records->FocusCount(), 1);
    EXPECT_EQ(records->SelectedData(), std::vector<RecordPtr>{a});
}

} // namespace
