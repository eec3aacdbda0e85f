// The sprite-atlas module against content packed by content_build and served on loopback:
// names to addresses, one load per atlas, requests that join a running load, failures that
// are not cached, a bad name refused inside the load start, and the clear.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/SpriteAtlas.h"
#include "launcher/Atlas/AtlasModule.h"
#include "tests/apps/ContentTestSupport.h"
#include "tests/launcher/atlas_fixture/AtlasContent.h"
#include "tests/support/LogCapture.h"

using ModuleRuntime::Atlas::AtlasModule;
using Engine::Ref;
using Engine::SpriteAtlas;
using Engine::SpriteAtlasManager;

namespace {

// Tests the sprite-atlas module in two stages: first the plain mapping from atlas name to address,
// then loads of packed bundles from a local server. The fixture packs, serves and boots the
// content before it creates a module and subscribes it to SpriteAtlasManager. A request, made
// through that manager or directly, starts a load, joins a running one or is answered from the
// cache. Loads finish as frames are stepped, so the tests step until none is running and then read
// what their callbacks collected.
TEST(AtlasAddress, NamesBecomeAddresses) {
    struct Case {
        const char* name;
        const char* address;
    };
    // Atlas_hero_ICONS is split at the underscores and each part gets a capital first letter and
    // small others, giving Atlas/Hero/Icons. Each "Atlas/" is then dropped, leaving Hero/Icons as
    // the folder, while the file name keeps the spelling it was given.
    const Case cases[] = {
        {"Atlas_hero_ICONS", "Hero/Icons/Atlas_hero_ICONS.spriteatlasv2"},
        {"Common", "Common/Common.spriteatlasv2"},
        {"atlas_ui", "Ui/atlas_ui.spriteatlasv2"},
        {"ui_ATLAS_main", "Ui/Main/ui_ATLAS_main.spriteatlasv2"},
        // "Atlas" as the last part has no "/" after it, so it stays.
        {"Ui_Atlas", "Ui/Atlas/Ui_Atlas.spriteatlasv2"},
        {"Atlas", "Atlas/Atlas.spriteatlasv2"},
        {"Atlas_Atlas_x", "X/Atlas_Atlas_x.spriteatlasv2"},
        {"a_b_c", "A/B/C/a_b_c.spriteatlasv2"},
        // ASCII mapping only: no locale turns "i" into a dotted capital.
        {"items_TITLE", "Items/Title/items_TITLE.spriteatlasv2"},
        // Letters beyond ASCII keep their case; the first character is taken whole.
        {"\xC3\xA9t\xC3\xA9_A", "\xC3\xA9t\xC3\xA9/A/\xC3\xA9t\xC3\xA9_A.spriteatlasv2"},
        {"\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89/\xC3\x89T\xC3\x89.spriteatlasv2"},
        {"\xF0\x9F\x98\x80SMILE_b", "\xF0\x9F\x98\x80smile/B/\xF0\x9F\x98\x80SMILE_b.spriteatlasv2"},
        {"9lives_X", "9lives/X/9lives_X.spriteatlasv2"},
    };
    for (const auto& c : cases) EXPECT_EQ(AtlasModule::GenerateAddressablePath(c.name), c.address) << c.name;
}

// Each of these names leaves an empty part when split: the empty name is one empty part, and
// Hero__Icons has one between its two underscores. Such a name throws and yields no address.
TEST(AtlasAddress, EmptyPartHasNoFirstCharacter) {
    for (const char* name : {"", "_", "Hero_", "_Hero", "Hero__Icons"})
        EXPECT_THROW(AtlasModule::GenerateAddressablePath(name), System::IndexOutOfRangeException) << '"' << name << '"';
}

// What one request's callback received, in arrival order.
struct Answers {
    // An empty reference beside a tag means that this request was told of a failure.
    std::vector<std::pair<std::string, Ref<SpriteAtlas>>> got;
    SpriteAtlasManager::AtlasCallback For(std::string tag) {
        // The callback holds a pointer to this object, so an Answers must stay in place and
        // outlive any load that may still call it.
        return [this, tag](Ref<SpriteAtlas> atlas) { got.emplace_back(tag, atlas); };
    }
};

class AtlasModuleTest : public ContentTests::ContentFixture {
protected:
    void SetUp() override {
        ContentFixture::SetUp();
        // Registrations are static and would carry over between tests, upsetting the checks on how
        // many atlases are registered.
        SpriteAtlasManager::ResetForTests();
        for (const auto& [file, json] : AtlasFixture::Sources) Write(file, json);
        auto packed = Pack(AtlasFixture::Manifest);
        ASSERT_EQ(packed.remoteBundles.size(), 3u);
        // Only the start of the packed file's name is relied on. The leading slash turns the name
        // into the request path under which faults are set.
        for (const auto& bundle : packed.remoteBundles)
            if (bundle.filename().string().starts_with("hero_")) bundlePath = "/" + bundle.filename().string();
        Serve();
        Boot();
        module = std::make_shared<AtlasModule>();
        // Init subscribes the module to atlas requests; without it RequestAtlas would find nobody
        // to ask.
        module->Init();
    }
    void TearDown() override {
        // TearDown also runs when SetUp stopped at a fatal assertion, and then there may be no
        // module. Clearing comes before the base teardown, so handles are given back while the
        // content system is still up.
        if (module) module->Clear();
        module.reset();
        SpriteAtlasManager::ResetForTests();
        ContentFixture::TearDown();
    }

    // Frames until `done` holds; false when the deadline passes first.
    static bool PumpUntil(const std::function<bool()>& done, double seconds = 20) {
        // The limit is real time, not a number of frames, because the server's delays are real
        // time too.
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        // The condition is tested before the first step, so one that already holds costs no frame.
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            Engine::Player::Step();
        }
        return true;
    }
    bool PumpUntilIdle() {
        return PumpUntil([this] { return !module->HasLoadingAtlases(); });
    }
    // A new module on a content system whose cache is empty, so the next load downloads.
    void Fresh() {
        // The old module gives its handles back before the content system they belong to is reset.
        module->Clear();
        Reset();
        // Done between Reset and Boot, while no content system is using the folder. A bundle left
        // on disk would be loaded from there, and a fault set on the server would never be met.
        std::filesystem::remove_all(CacheRoot());
        Boot();
        module = std::make_shared<AtlasModule>();
        module->Init();
    }
    // Makes the hero atlas's bundle take a while, so a load spans many frames.
    void SlowBundle() { server->SetFault(bundlePath, ContentServer::Fault{.delaySeconds = 0.3}); }

    std::shared_ptr<AtlasModule> module;
    std::string bundlePath;  // the hero atlas's
};

TEST_F(AtlasModuleTest, EngineRequestsLoadTheAtlasAtItsAddress) {
    struct Case {
        const char* name;
        const char* atlasName;
        std::vector<std::string> sprites;
    };
    // The last atlas holds no sprites: it must still load and be registered.
    const Case cases[] = {
        {"Atlas_hero_ICONS", "Atlas_hero_ICONS", {"sword", "shield"}},
        {"Common", "Common", {"dot"}},
        {"ui_ATLAS_main", "ui_ATLAS_main", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SpriteAtlasManager::RequestAtlas(c.name));
        // The load counts as running as soon as it is requested, before any frame.
        EXPECT_TRUE(module->HasLoadingAtlases());
        ASSERT_TRUE(PumpUntilIdle());
        auto registered = SpriteAtlasManager::Registered();
        ASSERT_FALSE(registered.empty());
        // The newest registration is at the back, so this is the atlas the current case asked for.
        Ref<SpriteAtlas> atlas = registered.back();
        ASSERT_TRUE(atlas);
        EXPECT_EQ(atlas->name(), c.atlasName);
        std::vector<std::string> names;
        for (const auto& sprite : atlas->GetSprites()) names.push_back(sprite->name());
        EXPECT_EQ(names, c.sprites);
    }
    EXPECT_EQ(SpriteAtlasManager::Registered().size(), 3u);

    // The cases ran in order, which leaves the hero atlas, requested first, at the front.
    auto hero = SpriteAtlasManager::Registered().front();
    auto shield = hero->GetSprite("shield");
    ASSERT_TRUE(shield);
    EXPECT_EQ(shield->rect().x, 64);
    EXPECT_EQ(shield->rect().height, 32);
    EXPECT_EQ(shield->pivot().x, 0);
    EXPECT_EQ(shield->pivot().y, 1);
    ASSERT_TRUE(shield->texture());
    EXPECT_EQ(shield->texture()->width(), 256);
    EXPECT_EQ(shield->texture()->height(), 128);
    EXPECT_EQ(hero->GetSprite("sword")->pivot().x, 0.5f);
}

TEST_F(AtlasModuleTest, LoadedAtlasIsServedFromTheCacheAtOnce) {
    Answers answers;
    module->OnAtlasRequested("Atlas_hero_ICONS", answers.For("first"));
    EXPECT_EQ(module->LoadingCount(), 1);
    ASSERT_TRUE(PumpUntilIdle());
    ASSERT_EQ(answers.got.size(), 1u);
    Ref<SpriteAtlas> atlas = answers.got[0].second;
    ASSERT_TRUE(atlas);
    // Kept for comparison: if the second request started another load, the module would hold a
    // different handle afterwards.
    auto handle = module->AtlasHandleOf("Atlas_hero_ICONS");
    EXPECT_TRUE(handle.IsValid());

    // Before the handler returns, and the very same asset: no second load.
    module->OnAtlasRequested("Atlas_hero_ICONS", answers.For("again"));
    // No frame has been stepped since the request, so the answer can only have come during the
    // call.
    ASSERT_EQ(answers.got.size(), 2u);
    EXPECT_EQ(answers.got[1].second.Get(), atlas.Get());
    EXPECT_FALSE(module->HasLoadingAtlases());
    EXPECT_TRUE(module->AtlasHandleOf("Atlas_hero_ICONS") == handle);
}

TEST_F(AtlasModuleTest, RequestWithoutCallbackStillLoadsAndKeepsTheAtlas) {
    // With no callback there is nobody to answer, yet the atlas must be cached for the request
    // further down.
    module->OnAtlasRequested("Common", {});
    EXPECT_TRUE(module->HasLoadingAtlases());
    ASSERT_TRUE(PumpUntilIdle());
    auto handle = module->AtlasHandleOf("Common");
    ASSERT_TRUE(handle.IsValid());
    EXPECT_EQ(handle.Status(), Engine::OpStatus::Succeeded);

    Answers answers;
    module->OnAtlasRequested("Common", answers.For("later"));
    ASSERT_EQ(answers.got.size(), 1u);
    EXPECT_EQ(answers.got[0].second.Get(), handle.Result().Get());
}

TEST_F(AtlasModuleTest, RequestsDuringOneLoadShareIt) {
    // Without the delay the hero load might end early, and the later requests would be cache hits,
    // not joins.
    SlowBundle();
    Answers answers;
    module->OnAtlasRequested("Atlas_hero_ICONS", answers.For("first"));
    auto handle = module->AtlasHandleOf("Atlas_hero_ICONS");
    Engine::Player::Step();
    module->OnAtlasRequested("Atlas_hero_ICONS", answers.For("second"));
    module->OnAtlasRequested("Atlas_hero_ICONS", {});
    // Another atlas loads beside it and counts on its own.
    module->OnAtlasRequested("Common", answers.For("common"));
    // Loads are counted, not requests: three for the hero atlas make one, and Common makes the
    // second.
    EXPECT_EQ(module->LoadingCount(), 2);
    EXPECT_TRUE(module->AtlasHandleOf("Atlas_hero_ICONS") == handle);
    EXPECT_TRUE(answers.got.empty());

    ASSERT_TRUE(PumpUntilIdle());
    // Four requests but three answers, since one came without a callback.
    ASSERT_EQ(answers.got.size(), 3u);
    std::vector<std::string> heroOrder;
    for (const auto& [tag, atlas] : answers.got) {
        ASSERT_TRUE(atlas) << tag;
        // Common is left out of the order check because the two loads may finish in either order;
        // only requests for one atlas are answered in the order they came.
        if (tag != "common") {
            heroOrder.push_back(tag);
            EXPECT_EQ(atlas.Get(), handle.Result().Get()) << tag;
        }
    }
    EXPECT_EQ(heroOrder, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(module->LoadingCount(), 0);
}

TEST_F(AtlasModuleTest, FailedLoadIsNotKeptAndTheNextRequestLoadsAgain) {
    struct Case {
        const char* what;
        ContentServer::Fault fault;
    };
    const Case cases[] = {
        {"server error", ContentServer::Fault{.status = 500, .delaySeconds = 0.2}},
        {"dropped connection", ContentServer::Fault{.drop = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The retry of the previous case leaves the atlas loaded and its bundle on disk, so each
        // case needs a new module and an empty cache to reach its fault.
        Fresh();
        server->SetFault(bundlePath, c.fault);
        TestSupport::LogCapture log;
        Answers answers;
        module->OnAtlasRequested("Atlas_hero_ICONS", answers.For("first"));
        Engine::Player::Step();
        module->OnAtlasRequested("Atlas_hero_ICONS", answers.For("joined"));
        EXPECT_EQ(module->LoadingCount(), 1);
        ASSERT_TRUE(PumpUntilIdle());
        // Both hear of the failure, though the failed load gave its handle back first.
        ASSERT_EQ(answers.got.size(), 2u);
        EXPECT_FALSE(answers.got[0].second);
        EXPECT_FALSE(answers.got[1].second);
        EXPECT_TRUE(log.Has("Failed to load atlas Atlas_hero_ICONS")) << log.All();
        // Nothing of the failed load stays behind, which is what lets the next request start a
        // load where it might have been answered with the old failure.
        EXPECT_FALSE(module->AtlasHandleOf("Atlas_hero_ICONS").IsValid());
        EXPECT_EQ(module->LoadingCount(), 0);

        server->ClearFaults();
        module->OnAtlasRequested("Atlas_hero_ICONS", answers.For("retry"));
        EXPECT_TRUE(module->HasLoadingAtlases());
        ASSERT_TRUE(PumpUntilIdle());
        ASSERT_EQ(answers.got.size(), 3u);
        ASSERT_TRUE(answers.got[2].second);
        EXPECT_EQ(answers.got[2].second->name(), "Atlas_hero_ICONS");
    }
}

TEST_F(AtlasModuleTest, AtlasWithoutContentFails) {
    TestSupport::LogCapture log;
    Answers answers;
    // The name has no empty part, so an address can be formed and a load begins; it fails later,
    // when no content answers to that address.
    module->OnAtlasRequested("Missing_atlas", answers.For("missing"));
    EXPECT_TRUE(module->HasLoadingAtlases());
    ASSERT_TRUE(PumpUntilIdle());
    ASSERT_EQ(answers.got.size(), 1u);
    EXPECT_FALSE(answers.got[0].second);
    EXPECT_TRUE(log.Has("Failed to load atlas Missing_atlas")) << log.All();
    EXPECT_FALSE(module->AtlasHandleOf("Missing_atlas").IsValid());
}

TEST_F(AtlasModuleTest, CallbackOfAFailedLoadMayAskAgain) {
    server->SetFault(bundlePath, ContentServer::Fault{.status = 500});
    Answers answers;
    bool askedAgain = false;
    module->OnAtlasRequested("Atlas_hero_ICONS", [&](Ref<SpriteAtlas> atlas) {
        EXPECT_FALSE(atlas);
        // By the time callbacks run, the failed load is already off the count and its entry is
        // gone, so a request made from here starts afresh.
        EXPECT_FALSE(module->HasLoadingAtlases());
        server->ClearFaults();
        askedAgain = true;
        module->OnAtlasRequested("Atlas_hero_ICONS", answers.For("again"));
    });
    // Waiting for idle would not do here: the callback starts the next load at once, so the moment
    // between the two loads cannot be seen from outside.
    ASSERT_TRUE(PumpUntil([&] { return askedAgain; }));
    // The new load counts, though it began inside the old one's completion.
    EXPECT_EQ(module->LoadingCount(), 1);
    ASSERT_TRUE(PumpUntilIdle());
    ASSERT_EQ(answers.got.size(), 1u);
    EXPECT_TRUE(answers.got[0].second);
}

TEST_F(AtlasModuleTest, EmptyNamePartFailsTheStartAndChangesNothing) {
    // Taken before any request, so the sum at the end shows both that the bad names sent nothing
    // and that the good one sent one request.
    const auto requestsBefore = server->RequestLog().size();
    for (const char* name : {"", "_", "Hero_", "_Hero", "Hero__Icons"}) {
        SCOPED_TRACE(std::string("\"") + name + "\"");
        TestSupport::LogCapture log;
        Answers answers;
        module->OnAtlasRequested(name, answers.For("bad"));
        // Answered before the handler returns.
        ASSERT_EQ(answers.got.size(), 1u);
        EXPECT_FALSE(answers.got[0].second);
        EXPECT_TRUE(log.Has(std::string("Exception while loading atlas ") + name +
                            ": Index was outside the bounds of the array."))
            << log.All();
        EXPECT_FALSE(module->HasLoadingAtlases());
        EXPECT_FALSE(module->AtlasHandleOf(name).IsValid());
        // The same bad name without a callback must neither call an empty function nor leave a
        // load on the count.
        module->OnAtlasRequested(name, {});
        EXPECT_EQ(module->LoadingCount(), 0);
    }
    // A good load beside them still counts from zero.
    module->OnAtlasRequested("Common", {});
    EXPECT_EQ(module->LoadingCount(), 1);
    ASSERT_TRUE(PumpUntilIdle());
    // Five bad names, each asked for twice, add nothing; the one extra request is for Common.
    EXPECT_EQ(server->RequestLog().size(), requestsBefore + 1);
}

TEST_F(AtlasModuleTest, HandleReleasedElsewhereStartsANewLoad) {
    Answers answers;
    module->OnAtlasRequested("Common", answers.For("first"));
    ASSERT_TRUE(PumpUntilIdle());
    ASSERT_TRUE(answers.got.at(0).second);
    // Handles to one load share its state, so releasing this one also invalidates the one the
    // module keeps.
    module->AtlasHandleOf("Common").Release();
    EXPECT_FALSE(answers.got[0].second) << "the released atlas is gone";

    module->OnAtlasRequested("Common", answers.For("second"));
    // The module notices that its cached handle is no longer valid and loads again; answering from
    // the cache would have handed out a destroyed atlas.
    EXPECT_EQ(module->LoadingCount(), 1);
    ASSERT_TRUE(PumpUntilIdle());
    ASSERT_EQ(answers.got.size(), 2u);
    ASSERT_TRUE(answers.got[1].second);
    EXPECT_EQ(answers.got[1].second->name(), "Common");
}

TEST_F(AtlasModuleTest, ClearReleasesEverythingAndLateCompletionsDoNothing) {
    Answers answers;
    module->OnAtlasRequested("Common", answers.For("loaded"));
    ASSERT_TRUE(PumpUntilIdle());
    // This reference and the sprite's below are held outside the module, and they must still go
    // dead: a reference does not keep a released asset alive.
    Ref<SpriteAtlas> loaded = answers.got.at(0).second;
    ASSERT_TRUE(loaded);
    Ref<Engine::Sprite> dot = loaded->GetSprite("dot");
    ASSERT_TRUE(dot);

    // No load finishes before the next frame: this one is still running at the clear.
    module->OnAtlasRequested("Atlas_hero_ICONS", answers.For("loading"));
    module->OnAtlasRequested("Atlas_hero_ICONS", answers.For("joined"));
    ASSERT_TRUE(module->HasLoadingAtlases());
    // Copied before the clear, so the test can see that a load still in progress is released along
    // with the finished one.
    auto loading = module->AtlasHandleOf("Atlas_hero_ICONS");

    TestSupport::LogCapture log;
    module->Clear();
    EXPECT_FALSE(module->HasLoadingAtlases());
    EXPECT_FALSE(module->AtlasHandleOf("Common").IsValid());
    EXPECT_FALSE(loading.IsValid());
    // The released atlas takes its sprites and texture with it, by the end of the frame.
    EXPECT_FALSE(loaded);
    // The atlas is gone already, but its sprites are destroyed at the end of a frame, so one step
    // is needed before the sprite is checked.
    Engine::Player::Step();
    EXPECT_FALSE(dot);
    // Unsubscribed: the engine finds nobody to ask.
    EXPECT_FALSE(SpriteAtlasManager::RequestAtlas("Common"));

    // Gives the abandoned load plenty of frames in which a late completion could still call back
    // or log.
    Engine::Player::RunFrames(30);
    // Only the answer from before the clear: the two waiting hero requests are dropped without
    // being called, not even with an empty atlas.
    EXPECT_EQ(answers.got.size(), 1u);
    EXPECT_FALSE(log.Has("Failed to load atlas Atlas_hero_ICONS")) << log.All();

    // Init after Clear subscribes the same module again, so a cleared module can be put back to
    // use.
    module->Init();
    EXPECT_TRUE(SpriteAtlasManager::RequestAtlas("Common"));
    ASSERT_TRUE(PumpUntilIdle());
}

} // namespace
