// The address-keyed caches over served content: shared addresses, batches, failed loads,
// copies of templates and the lookups' error lines.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "assets_fixture/AssetsFixture.h"
#include "launcher/Assets/LoadAssetsByAddressable.h"
#include "launcher/Assets/LoadGameObjectByAddressable.h"
#include "launcher/Assets/Locators/ResourceLocator.h"
#include "launcher/RenderSorting/RenderSortingModule.h"
#include "runtime/Exception.h"
#include "tests/support/LogCapture.h"

namespace AssetsTests {
namespace {

using ModuleRuntime::Assets::LoadAssetsByAddressable;
using ModuleRuntime::Assets::LoadGameObjectByAddressable;
using ModuleRuntime::Assets::Locators::IResourceLocator;
using ModuleRuntime::Assets::Locators::ISortingResourceLocator;
using ModuleRuntime::Assets::Locators::ResourceLocator;
using ModuleRuntime::Assets::Locators::SortingResourceLocator;
using ModuleRuntime::RenderSorting::EGenOrderWay;
using ModuleRuntime::RenderSorting::OrderLayer;
using ModuleRuntime::RenderSorting::RenderSortingModule;
using SpriteCache = LoadAssetsByAddressable<Engine::Sprite, IResourceLocator>;

// The key is what a test asks the cache for and the address is what gets loaded, so two templates
// can differ in key and share an address. The layer defaults to Actor, so a test that expects
// unsorted renderers has to pass OrderLayer::Null.
std::shared_ptr<ISortingResourceLocator> Template(std::string key, std::string address,
                                                  OrderLayer layer = OrderLayer::Actor) {
    return std::make_shared<SortingResourceLocator>(std::move(key), std::move(address), layer,
                                                    EGenOrderWay::DynamicBatching);
}
// The counterpart of Template for the sprite cache, whose locators carry no sorting layer.
std::shared_ptr<IResourceLocator> Plain(std::string key, std::string address) {
    return std::make_shared<ResourceLocator>(std::move(key), std::move(address));
}

// Gives each test two fresh caches over the served content: one for templates, which copies and
// sorts what it loads, and one for sprites, which only loads.
class AssetsCacheTest : public AssetsFixture {
protected:
    // The base fixture goes first because the caches load from the content it sets up. The sorting
    // module has to exist before the template cache that takes it.
    void SetUp() override {
        AssetsFixture::SetUp();
        sorting = std::make_shared<RenderSortingModule>(nullptr);
        templates = std::make_shared<LoadGameObjectByAddressable>(sorting);
        templates->Init();
        sprites = std::make_shared<SpriteCache>();
        sprites->Init();
    }
    // The reverse of SetUp: the caches let go of their handles while the base fixture's content is
    // still up.
    void TearDown() override {
        templates->Clear();
        sprites->Clear();
        AssetsFixture::TearDown();
    }

    // An ASSERT in a helper returns from the helper only, so the calling test carries on after a
    // failure here. A template that fails to load does not fail the batch, so this passes for such
    // a batch as well.
    void LoadTemplates(std::vector<std::shared_ptr<ISortingResourceLocator>> batch) {
        auto load = templates->Load(std::move(batch));
        ASSERT_TRUE(Run(load));
        ASSERT_TRUE(load.IsCompletedSuccessfully());
    }
    // Drops the result of Get. A failed lookup shows up as an empty reference, which the callers
    // test for.
    Engine::Ref<Engine::GameObject> CopyOf(const std::string& key) {
        Engine::Ref<Engine::GameObject> copy;
        templates->Get(key, copy);
        return copy;
    }

    std::shared_ptr<RenderSortingModule> sorting;
    std::shared_ptr<LoadGameObjectByAddressable> templates;
    std::shared_ptr<SpriteCache> sprites;
};

TEST_F(AssetsCacheTest, TemplatesBecomeInactiveSortedCopiesUnderOneRoot) {
    TestSupport::LogCapture log;
    // The Null layer on the second template is the contrast case: its copy must come out with its
    // layers untouched.
    auto load = templates->Load(std::vector{Template("Hero", "Hero"), Template("Tree", "Tree", OrderLayer::Null)});
    Engine::Player::Step();
    EXPECT_FALSE(load.IsCompleted()) << "the served bundle is delayed, so the batch spans frames";
    ASSERT_TRUE(Run(load));

    EXPECT_EQ(templates->LoadedResources(), 2);
    auto root = templates->PrototypeCopyRoot();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name(), "Prototype Copy Root for GameObjects");
    EXPECT_EQ(root->transform()->childCount(), 2);

    auto hero = CopyOf("Hero");
    ASSERT_TRUE(hero);
    EXPECT_FALSE(hero->activeSelf());
    EXPECT_EQ(hero->transform()->parent().Get(), root->transform().Get());
    const int actor = Engine::SortingLayer::NameToID("Actor");
    // The argument true includes inactive objects. It is needed because the copy itself is
    // inactive and so is one of its children.
    auto heroRenderers = hero->GetComponentsInChildren<Engine::Renderer>(true);
    ASSERT_EQ(heroRenderers.size(), 2u) << "the inactive child is sorted too";
    for (const auto& r : heroRenderers) EXPECT_EQ(r->sortingLayerID(), actor);

    // The loaded template itself is left as it came.
    Engine::Ref<Engine::GameObject> original = templates->AssetsHandles["Hero"].Result();
    ASSERT_TRUE(original);
    EXPECT_NE(original.Get(), hero.Get());
    // Layer 0 on the loaded template, against Actor on its copy, shows that sorting changed only
    // the copy. Otherwise the change would leak into whatever else uses the template.
    EXPECT_EQ(original->GetComponent<Engine::Renderer>()->sortingLayerID(), 0);

    // Null keeps the renderers' layers.
    auto tree = CopyOf("Tree");
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->GetComponent<Engine::Renderer>()->sortingLayerID(), 0);
    EXPECT_TRUE(Logged(log.Lines(), "Hero OnLoadComplete"));
    EXPECT_TRUE(Logged(log.Lines(), "Tree OnLoadComplete"));
}

// Two keys on one address: one load, and the handle and copy go only with the last key.
TEST_F(AssetsCacheTest, TwoKeysOnOneAddressReleaseInEitherOrder) {
    for (bool firstKeyFirst : {true, false}) {
        SCOPED_TRACE(firstKeyFirst ? "first key released first" : "second key released first");
        // The first pass ends with a count of 1, yet the second expects 2 after its load, so this
        // pair has to bring the count back to zero.
        templates->Clear();
        templates->Init();
        auto a = Template("HeroA", "Hero");
        auto b = Template("HeroB", "Hero");
        LoadTemplates({a, b});
        EXPECT_EQ(templates->AssetsHandles.Count(), 1);
        EXPECT_EQ(templates->LoadedResources(), 2);
        // Taken before the releases so the load can be watched from outside. Holding this handle
        // does not keep the load alive: it turns invalid with the last key.
        auto handle = templates->AssetsHandles["Hero"];
        auto copy = CopyOf("HeroA");
        ASSERT_TRUE(copy);
        EXPECT_EQ(CopyOf("HeroB").Get(), copy.Get());

        auto first = firstKeyFirst ? a : b;
        auto second = firstKeyFirst ? b : a;
        templates->Release(std::vector{first});
        EXPECT_FALSE(templates->Has(*first->ResourceKey()));
        EXPECT_TRUE(templates->Has(*second->ResourceKey()));
        EXPECT_TRUE(handle.IsValid());
        EXPECT_TRUE(copy);
        // The count follows loads and handle releases, not keys. Loading two keys makes 2, giving
        // up the first key changes nothing because the address is still in use, and the last key
        // releases the handle and leaves 1.
        EXPECT_EQ(templates->LoadedResources(), 2);

        templates->Release(std::vector{second});
        EXPECT_FALSE(templates->Has(*second->ResourceKey()));
        EXPECT_FALSE(handle.IsValid());
        EXPECT_FALSE(copy) << "the copy is destroyed with the last key";
        EXPECT_EQ(templates->AssetsHandles.Count(), 0);
        EXPECT_EQ(templates->LoadedResources(), 1);
    }
}

// Loading the same batch again adds its two entries to the count, so 2 becomes 4, but reuses the
// stored handles. The copies are made afresh and replace the old ones, so the root still has two
// children and not four.
TEST_F(AssetsCacheTest, SameBatchTwiceCountsAgainAndKeepsOneCopyPerTemplate) {
    std::vector batch{Template("Hero", "Hero"), Template("Tree", "Tree")};
    LoadTemplates(batch);
    // Read after the first load, so an equal number later means that the second load fetched no
    // bundle.
    const auto requests = BundleRequests();
    auto heroHandle = templates->AssetsHandles["Hero"];
    auto firstCopy = CopyOf("Hero");

    LoadTemplates(batch);
    EXPECT_EQ(templates->LoadedResources(), 4);
    EXPECT_EQ(BundleRequests(), requests);
    EXPECT_TRUE(templates->AssetsHandles["Hero"] == heroHandle);
    auto secondCopy = CopyOf("Hero");
    ASSERT_TRUE(secondCopy);
    EXPECT_NE(secondCopy.Get(), firstCopy.Get());
    EXPECT_FALSE(firstCopy) << "the replaced copy is destroyed";
    EXPECT_EQ(templates->PrototypeCopyRoot()->transform()->childCount(), 2);
}

// A failed load is counted and kept; the templates after it in the batch still get copies.
TEST_F(AssetsCacheTest, OneBadTemplateInABatch) {
    TestSupport::LogCapture log;
    LoadTemplates({Template("Hero", "Hero"), Template("Broken", "Broken"), Template("Tree", "Tree")});
    // The broken template counts like the others. Its locator and failed handle stay in the cache,
    // and only Has tells it apart, because there is no object to hand out.
    EXPECT_EQ(templates->LoadedResources(), 3);
    EXPECT_TRUE(templates->Locators.contains("Broken"));
    EXPECT_TRUE(templates->AssetsHandles.ContainsKey("Broken"));
    EXPECT_EQ(templates->AssetsHandles["Broken"].Status(), Engine::OpStatus::Failed);
    EXPECT_FALSE(templates->Has("Broken"));
    EXPECT_TRUE(templates->Has("Hero"));
    EXPECT_TRUE(templates->Has("Tree"));
    EXPECT_TRUE(Logged(log.Lines(), "LoadGameObjectByAddressable: Broken has no loaded template to copy")) << log.All();
    // The failure is reported for the one template that could not be copied, not as a failure of
    // the load task.
    EXPECT_FALSE(Logged(log.Lines(), "load asset task failed"));
}

// A sort that fails leaves that copy unsorted; the batch goes on.
class FailingSort final : public ModuleRuntime::Modules::ModuleBase,
                          public virtual ModuleRuntime::RenderSorting::IRenderSortingModule {
public:
    void Reset() override {}
    void Sort(const std::vector<Engine::Ref<Engine::Renderer>>&, OrderLayer, EGenOrderWay) override {
        // Counted before the throw, so calls gives the number of attempts even though none
        // succeeds.
        ++calls;
        throw System::InvalidOperationException("no sorting today");
    }
    int GetLayerIdByOrderLayer(OrderLayer) const override { return 0; }
    int calls = 0;
};

TEST_F(AssetsCacheTest, AFailedSortIsLoggedAndTheBatchGoesOn) {
    // This test builds its own cache to pass in the failing sorter. TearDown does not know that
    // cache, which is why it is cleared at the end of the test.
    auto failing = std::make_shared<FailingSort>();
    auto cache = std::make_shared<LoadGameObjectByAddressable>(failing);
    cache->Init();
    TestSupport::LogCapture log;
    auto load = cache->Load(std::vector{Template("Hero", "Hero"), Template("Tree", "Tree")});
    ASSERT_TRUE(Run(load));
    EXPECT_EQ(failing->calls, 2);
    int lines = 0;
    for (const auto& line : log.Lines())
        if (line.starts_with("sort gameobject failed: System.InvalidOperationException: no sorting today")) ++lines;
    // One line per template: the first exception must not stop the second from being copied and
    // tried, so two templates give two calls and two lines.
    EXPECT_EQ(lines, 2) << log.All();
    for (const char* key : {"Hero", "Tree"}) {
        Engine::Ref<Engine::GameObject> copy;
        ASSERT_TRUE(cache->Get(key, copy)) << key;
        EXPECT_EQ(copy->GetComponent<Engine::Renderer>()->sortingLayerID(), 0);
    }
    cache->Clear();
}

TEST_F(AssetsCacheTest, EmptyBatchCompletesAtOnceAndMakesTheRoot) {
    // No frame is stepped before the check, so an empty batch has to be complete when Load
    // returns. The root for copies is made even though nothing goes under it.
    auto load = templates->Load(std::vector<std::shared_ptr<ISortingResourceLocator>>{});
    EXPECT_TRUE(load.IsCompletedSuccessfully());
    EXPECT_TRUE(templates->PrototypeCopyRoot());
    EXPECT_EQ(templates->LoadedResources(), 0);
}

TEST_F(AssetsCacheTest, ReleaseOfUnregisteredKeysTouchesNoHandle) {
    LoadTemplates({Template("Hero", "Hero")});
    auto handle = templates->AssetsHandles["Hero"];
    // This locator shares the loaded address but its key was never loaded. Release goes by key, so
    // the handle, the copy and the count of 1 must all survive.
    templates->Release(std::vector{Template("Stranger", "Hero")});
    EXPECT_TRUE(handle.IsValid());
    EXPECT_TRUE(templates->Has("Hero")) << "a registered key still names the address, so its copy stays";
    EXPECT_EQ(templates->LoadedResources(), 1);
}

TEST_F(AssetsCacheTest, LoadOfOneKeySharesTheHandleAndCounts) {
    auto load = sprites->Load(std::vector{Plain("Icon", "Icon")});
    ASSERT_TRUE(Run(load));
    auto stored = sprites->AssetsHandles["Icon"];

    // The overload that takes a key returns the stored handle and raises the count from 1 to 2,
    // without a second entry in AssetsHandles.
    auto again = sprites->Load(std::string("Icon"));
    EXPECT_TRUE(again == stored);
    EXPECT_EQ(sprites->LoadedResources(), 2);

    // A key without a locator gives an invalid handle and leaves both the count and the handle
    // table alone.
    auto none = sprites->Load(std::string("Unknown"));
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(sprites->LoadedResources(), 2);
    EXPECT_EQ(sprites->AssetsHandles.Count(), 1);
}

TEST_F(AssetsCacheTest, GetReportsEachMissingCase) {
    // One good entry, one whose load fails, and one with an empty key on an address of its own.
    // The last shows that an empty key is turned away even when a locator was loaded under it.
    auto load = sprites->Load(std::vector{Plain("Icon", "Icon"), Plain("Bad", "BadSprite"), Plain("", "Coin")});
    ASSERT_TRUE(Run(load));
    Engine::Ref<Engine::Sprite> sprite;
    ASSERT_TRUE(sprites->Get("Icon", sprite));
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->texture()->width(), 8);
    EXPECT_EQ(sprite->pivot().y, 1.0f);

    // The cases follow the stages of a lookup: the key, its locator, then the loaded asset. The
    // last message names the address BadSprite and not the key Bad.
    struct Case {
        std::string key;
        std::string line;
    } cases[] = {
        {"", "get asset key is null or empty"},
        {"Nobody", "Can't find locator for asset: Nobody, asset type Sprite"},
        {"Bad", "Can't find prototype for asset: BadSprite, asset type Sprite"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // A new capture for each case, so a matching line must come from this pass and not from an
        // earlier one.
        TestSupport::LogCapture log;
        // The output starts out holding a live sprite, so the check that it is empty afterwards
        // proves that a failed Get clears it and does not leave the old value.
        sprite = Engine::Sprite::Create(Engine::Object::Create<Engine::Texture2D>(1, 1), Engine::Rect(0, 0, 1, 1));
        EXPECT_FALSE(sprites->Get(c.key, sprite));
        EXPECT_FALSE(sprite);
        EXPECT_FALSE(sprites->Has(c.key));
        EXPECT_TRUE(Logged(log.Lines(), c.line)) << log.All();
    }
}

// ClearAll empties the locators and handles but leaves the count at 2, unlike the Clear and Init
// pair in TwoKeysOnOneAddressReleaseInEitherOrder, after which counting starts afresh.
TEST_F(AssetsCacheTest, ClearAllForgetsKeysAndReleasesHandlesButKeepsTheCount) {
    auto load = sprites->Load(std::vector{Plain("Icon", "Icon"), Plain("Coin", "Coin")});
    ASSERT_TRUE(Run(load));
    auto icon = sprites->AssetsHandles["Icon"];
    sprites->ClearAll();
    EXPECT_FALSE(icon.IsValid());
    EXPECT_EQ(sprites->Locators.size(), 0u);
    EXPECT_EQ(sprites->AssetsHandles.Count(), 0);
    EXPECT_EQ(sprites->LoadedResources(), 2);
}

} // namespace
} // namespace AssetsTests
