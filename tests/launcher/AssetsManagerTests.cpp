// The asset manager over served content: the settings asset's groups loaded, counted and
// released by tag, and what happens before the settings are in.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "assets_fixture/AssetsFixture.h"
#include "core/Modules/ModuleManager.h"
#include "engine/Graphics.h"
#include "launcher/Assets/AssetsLoaderModule.h"
#include "launcher/Assets/AssetsManager.h"
#include "tests/support/LogCapture.h"

namespace AssetsTests {
namespace {

using ModuleRuntime::Assets::AssetGroupTag;
using ModuleRuntime::Assets::AssetsManager;

// Takes the asset manager singleton through its states: no settings, settings loaded, groups
// loaded by tag, groups released. SetUp builds the module table, and tests that need the settings
// then call InitConfig, because tag operations are refused until ResDefines is set. LoadTag runs a
// tag's load to its end, after which the tests read the prefab, sprite and shader caches and
// LoadedResCount. Cache contents and count are checked apart because they move differently:
// repeating a load raises the count without adding a copy.
class AssetsManagerTest : public AssetsFixture {
protected:
    void SetUp() override {
        AssetsFixture::SetUp();
        BuildTable();
    }
    // A fatal assertion in here returns from this helper only, so the calling test still goes on
    // to its own checks.
    static void LoadTag(AssetGroupTag tag) {
        auto load = AssetsManager::Instance()->LoadByTag(tag);
        ASSERT_TRUE(Run(load));
        ASSERT_TRUE(load.IsCompletedSuccessfully());
    }
};

TEST_F(AssetsManagerTest, GroupsOfATagLoadCountAndRelease) {
    InitConfig();
    auto manager = AssetsManager::Instance();
    ASSERT_TRUE(manager->ResDefines());
    // Keys are counted, not assets: Hero, HeroAlias, Tree, Icon and Unlit make 5, though the first
    // two lead to one prefab.
    EXPECT_EQ(manager->AllResCount(AssetGroupTag::Launch), 5);
    EXPECT_EQ(manager->AllResCount(AssetGroupTag::Battle), 1);
    EXPECT_EQ(manager->AllResCount(AssetGroupTag::None), 0);

    TestSupport::LogCapture log;
    LoadTag(AssetGroupTag::Launch);
    EXPECT_TRUE(Logged(log.Lines(), "LoadByTag : Start Load Others"));
    EXPECT_TRUE(Logged(log.Lines(), "LoadByTag : Finish Load Others"));
    EXPECT_EQ(manager->LoadedResCount(), 5);
    EXPECT_EQ(manager->Prefab()->AssetsHandles.Count(), 2) << "Hero is loaded once for its two keys";
    EXPECT_TRUE(manager->Prefab()->Has("Hero"));
    EXPECT_TRUE(manager->Prefab()->Has("HeroAlias"));
    EXPECT_TRUE(manager->Prefab()->Has("Tree"));
    EXPECT_TRUE(manager->Sprite()->Has("Icon"));
    EXPECT_FALSE(manager->Sprite()->Has("Coin")) << "Coin belongs to Battle";
    EXPECT_TRUE(manager->Shader()->Has("Unlit"));

    Engine::Ref<Engine::GameObject> hero;
    ASSERT_TRUE(manager->Prefab()->Get("HeroAlias", hero));
    EXPECT_FALSE(hero->activeSelf());
    EXPECT_EQ(hero->GetComponent<Engine::Renderer>()->sortingLayerID(), Engine::SortingLayer::NameToID("Actor"));
    Engine::Ref<Engine::Shader> shader;
    ASSERT_TRUE(manager->Shader()->Get("Unlit", shader));
    EXPECT_EQ(shader->name(), "Game/Unlit");

    // Five keys were counted in and four handles go out, so 5 - 4 = 1 stays on the count:
    // HeroAlias has no handle of its own to release.
    manager->ReleaseByTag(AssetGroupTag::Launch);
    for (const char* key : {"Hero", "HeroAlias", "Tree"}) EXPECT_FALSE(manager->Prefab()->Has(key)) << key;
    EXPECT_FALSE(manager->Sprite()->Has("Icon"));
    EXPECT_FALSE(manager->Shader()->Has("Unlit"));
    EXPECT_EQ(manager->Prefab()->AssetsHandles.Count(), 0);
    EXPECT_TRUE(manager->Prefab()->PrototypeCopies().empty());
    // No frame is stepped after the release, so the copy has to be destroyed at once for this
    // reference to test false.
    EXPECT_FALSE(hero);
    // Each released handle takes one off its cache's count: Hero's and Tree's, Icon's, Unlit's.
    EXPECT_EQ(manager->LoadedResCount(), 1);
}

TEST_F(AssetsManagerTest, SameTagTwiceLoadsNothingNewAndCountsAgain) {
    InitConfig();
    LoadTag(AssetGroupTag::Launch);
    auto manager = AssetsManager::Instance();
    // Sampled after the first load, so that a download by the second one would show as a
    // difference.
    const auto requests = BundleRequests();
    LoadTag(AssetGroupTag::Launch);
    EXPECT_EQ(BundleRequests(), requests);
    // The count grows by the tag's five keys on each load, 5 + 5 = 10, even when the assets are
    // already cached.
    EXPECT_EQ(manager->LoadedResCount(), 10);
    // One copy each for Hero and Tree; the second load must not add another pair under the root.
    EXPECT_EQ(manager->Prefab()->PrototypeCopyRoot()->transform()->childCount(), 2);
}

TEST_F(AssetsManagerTest, ATagWithNoGroupsLoadsAtOnce) {
    InitConfig();
    TestSupport::LogCapture log;
    auto load = AssetsManager::Instance()->LoadByTag(AssetGroupTag::None);
    // Checked without running a frame: with nothing to load, the task is complete when it is
    // returned.
    EXPECT_TRUE(load.IsCompletedSuccessfully());
    EXPECT_TRUE(Logged(log.Lines(), "LoadByTag : Finish Load Others"));
    AssetsManager::Instance()->ReleaseByTag(AssetGroupTag::None);
    EXPECT_EQ(AssetsManager::Instance()->LoadedResCount(), 0);
}

// The caches are initialised as they are registered: the manager's first updates, after a
// load, reset nothing.
TEST_F(AssetsManagerTest, FirstUpdatesAfterAnEarlyLoadKeepCountsAndCopies) {
    InitConfig();
    LoadTag(AssetGroupTag::Launch);
    auto manager = AssetsManager::Instance();
    // Holding the first copy exposes a silent rebuild: Has would still pass with a new copy, but
    // this reference would be dead.
    auto hero = manager->Prefab()->PrototypeCopies().at("Hero");
    for (int i = 0; i < 3; ++i) {
        Engine::Player::Step();
        ModuleRuntime::Modules::ModuleManager::Update(0.016f, 0.016f);
        ModuleRuntime::Modules::ModuleManager::LateUpdate(0.016f, 0.016f);
    }
    EXPECT_EQ(manager->LoadedResCount(), 5);
    EXPECT_TRUE(hero);
    EXPECT_TRUE(manager->Prefab()->Has("Hero"));
}

TEST_F(AssetsManagerTest, TagOperationsBeforeTheSettingsAreRefused) {
    auto manager = AssetsManager::Instance();
    // These two throw straight at the caller, while LoadByTag below returns a faulted task
    // carrying the same error.
    const std::function<void()> calls[] = {
        [&] { (void)manager->AllResCount(AssetGroupTag::Launch); },
        [&] { manager->ReleaseByTag(AssetGroupTag::Launch); },
    };
    for (const auto& call : calls) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const System::InvalidOperationException& e) {
            EXPECT_STREQ(e.what(), "ResDefines is not loaded.");
        }
    }
    auto load = manager->LoadByTag(AssetGroupTag::Launch);
    ASSERT_TRUE(load.IsFaulted());
    try {
        std::rethrow_exception(load.Exception());
    } catch (const System::InvalidOperationException& e) {
        EXPECT_STREQ(e.what(), "ResDefines is not loaded.");
    }
    EXPECT_EQ(manager->LoadedResCount(), 0);
}

TEST_F(AssetsManagerTest, TryAddSpritePutsTheCachedSpriteOnAnImage) {
    InitConfig();
    LoadTag(AssetGroupTag::Launch);
    auto go = Engine::GameObject::Create("Icon");
    auto image = go->AddComponent<Engine::Image>();
    EXPECT_TRUE(AssetsManager::Helper::TryAddSprite(image, "Icon"));
    Engine::Ref<Engine::Sprite> icon;
    AssetsManager::Instance()->Sprite()->Get("Icon", icon);
    EXPECT_EQ(image->sprite().Get(), icon.Get());

    TestSupport::LogCapture log;
    // Coin belongs to a tag that was not loaded, so the call reports false and the image keeps the
    // icon it already shows.
    EXPECT_FALSE(AssetsManager::Helper::TryAddSprite("Coin", image));
    EXPECT_TRUE(Logged(log.Lines(), "no sprite address found: Coin"));
    EXPECT_EQ(image->sprite().Get(), icon.Get());
}

TEST_F(AssetsManagerTest, AFailedSettingsLoadFaultsAndLeavesNoSettings) {
    Engine::ContentSystem::ResetForTests();  // no catalogue: the load cannot succeed
    auto init = AssetsManager::Instance()->InitAssetsConfig();
    // Run is true once the task has ended, whatever the outcome; the fault is checked separately.
    ASSERT_TRUE(Run(init));
    EXPECT_TRUE(init.IsFaulted());
    (void)init.Exception();
    EXPECT_FALSE(AssetsManager::Instance()->ResDefines());
}

} // namespace
} // namespace AssetsTests
