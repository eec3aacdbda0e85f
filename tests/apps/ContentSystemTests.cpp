// The content system end to end: a tree packed by content_build, served on loopback.
#include <gtest/gtest.h>

#include <algorithm>

#include "ContentTestSupport.h"
#include "engine/Content/ContentProviders.h"
#include "engine/Transform.h"
#include "launcher/Plugins/LocationPatcher/AddressablesCompactLocationPatcher.h"

// Packs small content trees, serves their remote half on loopback and drives loads, downloads and
// updates frame by frame, then checks results, the disk cache and the server's request log. Most
// tests run Pack, then Serve, then Boot, because Boot fetches the catalogue from the running
// server and that catalogue must already be packed. Succeed waits for operations that must work;
// Finish waits for those meant to fail or to release themselves. The content system is global, so
// Reset between steps plays a new run over the same disk cache. The two registrations let packed
// files name these types as text.
MR_REGISTER_TYPE(ContentTests::Marker)
MR_REGISTER_TYPE(ContentTests::GameSettings)

using namespace ContentTests;
using Engine::ContentSystem;
using Engine::OpHandle;
using Engine::OpStatus;
using Engine::Ref;
using Engine::TextAsset;

namespace {

using ContentSystemEndToEnd = ContentFixture;

std::string TextOf(const std::string& key) {
    auto handle = ContentSystem::LoadAssetAsync<TextAsset>(key);
    auto text = ContentFixture::Succeed(handle);
    std::string out = text ? text->text() : std::string("<none>");
    handle.Release();
    return out;
}

// The stages build on each other: the empty cache gives the first size, the download fills it, the
// loads read from it, and the second run depends on everything before it having been stored.
TEST_F(ContentSystemEndToEnd, InitialisesUpdatesDownloadsAndLoadsThenASecondRunDownloadsNothing) {
    auto packed = Pack();
    Serve();

    auto init = ContentSystem::Initialize();
    EXPECT_FALSE(init.IsDone()) << "an operation finishes on a later frame";
    // The result is the "id" written in the manifest. At this point only the built-in catalogue is
    // known, so just the local bundle can be loaded.
    EXPECT_EQ(Succeed(init), "main");
    EXPECT_EQ(TextOf("hello"), "hello local") << "the built-in catalogue serves local bundles";

    Succeed(ContentSystem::LoadContentCatalogAsync(CatalogueUrl()));
    // The catalogue was fetched a moment ago and nothing was packed since, so the served hash
    // still matches and no id is listed.
    EXPECT_TRUE(Succeed(ContentSystem::CheckForCatalogUpdates()).empty());

    std::int64_t remoteBytes = 0;
    // The label "Remote" stands on assets in remote_a, remote_b and remote_big, so its download
    // size must equal the sum of all the remote bundle files.
    for (const auto& path : packed.remoteBundles) remoteBytes += static_cast<std::int64_t>(fs::file_size(path));
    EXPECT_EQ(Succeed(ContentSystem::GetDownloadSizeAsync("Remote")), remoteBytes);

    // Progress moves once per frame, never back, and ends at 1.
    auto download = ContentSystem::DownloadDependenciesAsync("Remote");
    std::vector<float> percents;
    std::vector<std::uint64_t> bytes;
    // Stepping is done by hand here, not through Succeed, so that progress can be sampled after
    // each frame. The deadline turns a stuck download into a failed status check instead of an
    // endless loop.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!download.IsDone() && std::chrono::steady_clock::now() < end) {
        Engine::Player::Step();
        percents.push_back(download.PercentComplete());
        bytes.push_back(download.GetDownloadStatus().downloadedBytes);
    }
    ASSERT_EQ(download.Status(), OpStatus::Succeeded);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_TRUE(std::is_sorted(bytes.begin(), bytes.end()));
    EXPECT_FLOAT_EQ(percents.back(), 1.0f);
    EXPECT_EQ(download.GetDownloadStatus().totalBytes, static_cast<std::uint64_t>(remoteBytes));
    EXPECT_TRUE(download.GetDownloadStatus().isDone);
    download.Release();
    // The same question as before the download: with every remote bundle now in the cache, the
    // size left falls from remoteBytes to 0.
    EXPECT_EQ(Succeed(ContentSystem::GetDownloadSizeAsync("Remote")), 0);

    EXPECT_EQ(TextOf("intro"), "intro v1");

    // The manifest gives this asset the type name "ContentTests.GameSettings", so the load depends
    // on the registration at the top. 3 and "Quest" come from settings.json and differ from the
    // struct's defaults, which proves the fields were read.
    auto settings = ContentSystem::LoadAssetAsync<GameSettings>("GameSettings");
    auto loadedSettings = Succeed(settings);
    ASSERT_TRUE(loadedSettings);
    EXPECT_EQ(loadedSettings->lives, 3);
    EXPECT_EQ(loadedSettings->title, "Quest");

    auto root = Engine::GameObject::Create("UiRoot");
    auto panel = ContentSystem::InstantiateAsync("Panel", root->transform(), false);
    Ref<Engine::GameObject> instance = Succeed(panel);
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->transform()->parent().Get(), root->transform().Get());
    EXPECT_TRUE(instance->GetComponent<Marker>());
    // panel.json lists two children, "Title" at index 0 and the nested Button template at index 1,
    // so the order of the file is checked as well as the count.
    ASSERT_EQ(instance->transform()->childCount(), 2);
    auto ok = instance->transform()->GetChild(1)->gameObject();
    EXPECT_EQ(ok->name(), "Ok") << "a node's own fields override the template it names";
    EXPECT_TRUE(ok->GetComponent<Marker>()) << "the nested template brings its components";

    auto scene = ContentSystem::LoadSceneAsync("Lobby", Engine::LoadSceneMode::Additive, true, 100);
    auto loaded = Succeed(scene);
    ASSERT_TRUE(loaded.Scene.IsValid());
    EXPECT_EQ(loaded.Scene.name(), "Lobby");
    // The second object in lobby.json names only a template and no name of its own, so its root
    // takes the name "Panel" from that template.
    std::vector<std::string> roots;
    for (const auto& go : loaded.Scene.GetRootGameObjects()) roots.push_back(go->name());
    EXPECT_EQ(roots, (std::vector<std::string>{"Floor", "Panel"}));

    auto unload = ContentSystem::UnloadSceneAsync(scene);
    Succeed(unload);
    EXPECT_FALSE(loaded.Scene.isLoaded());
    EXPECT_FALSE(scene.IsValid()) << "the scene's load handle is given back with the unload";

    EXPECT_TRUE(ContentSystem::ReleaseInstance(instance));
    // The destroyed instance is looked at after one more frame, and the reference held here then
    // tests as empty.
    Engine::Player::Step();
    EXPECT_FALSE(instance);
    EXPECT_FALSE(ContentSystem::ReleaseInstance(root)) << "an object the system did not make";

    // The patcher records the asked type on a location packed without one.
    using FrameworkRoot::Plugins::LocationPatcher::AddressablesCompactLocationPatcher;
    // The manifest packs this asset with an empty "type", which arrives as a null resource type.
    // The located object is kept, so the change made by the patcher must show through this same
    // pointer.
    auto untyped = ContentSystem::Locator().Locate("untyped");
    ASSERT_EQ(untyped.size(), 1u);
    EXPECT_EQ(untyped[0]->ResourceType(), nullptr);
    auto fix = AddressablesCompactLocationPatcher::FixLocationTypes<TextAsset>({"untyped"});
    // The patcher returns a task and not an operation handle, so Finish cannot wait for it. Ten
    // frames is the limit; if it is still running then, the type check below fails.
    for (int i = 0; i < 10 && !fix.IsCompleted(); ++i) Engine::Player::Step();
    EXPECT_EQ(untyped[0]->ResourceType(), &System::TypeOf<TextAsset>());

    // A second run: the cached catalogue and bundles serve; only the hash is asked for.
    Reset();
    server->ClearFaults();
    // The server lives on through the Reset and its log keeps growing. Remembering the length here
    // lets the check below look at the second run alone.
    auto before = server->RequestLog().size();
    Boot();
    EXPECT_EQ(Succeed(ContentSystem::GetDownloadSizeAsync("Remote")), 0);
    auto again = ContentSystem::DownloadDependenciesAsync("Remote");
    Succeed(again);
    again.Release();
    EXPECT_EQ(TextOf("intro"), "intro v1");
    auto log = server->RequestLog();
    // Only the entries from index "before" onwards are compared. With 9 requests in the first run,
    // the slice starts at index 9. Any bundle or catalogue body asked for again would add a line
    // and break the equality.
    std::vector<std::string> second(log.begin() + static_cast<std::ptrdiff_t>(before), log.end());
    EXPECT_EQ(second, (std::vector<std::string>{"GET /catalogue_main.hash"}));
}

// Changes one source file and packs again while the application is running, so the loaded
// catalogue and the served one differ. The check must find that, the update must store the new
// catalogue, and loads must then follow it.
TEST_F(ContentSystemEndToEnd, AChangedRemoteHashUpdatesTheCatalogueWrittenBeforeItsHash) {
    Pack();
    Serve();
    Boot();
    auto download = ContentSystem::DownloadDependenciesAsync("Remote");
    Succeed(download);
    download.Release();
    EXPECT_EQ(TextOf("intro"), "intro v1");

    // The server hands out the packed folder itself, so packing again changes what it serves
    // without a restart. The running content system still holds the first catalogue until the
    // update.
    Write("intro.txt", "intro v2");
    Pack();

    // The self-releasing check still answers its status and result to its callback.
    auto check = ContentSystem::CheckForCatalogUpdates(true);
    // Status and result are copied inside the callback because the handle is no longer valid once
    // the callbacks have run. Starting from None also shows whether the callback ran at all.
    OpStatus seen = OpStatus::None;
    std::vector<std::string> ids;
    check.Completed([&](OpHandle<std::vector<std::string>> h) {
        seen = h.Status();
        ids = h.Result();
    });
    // Finish and not Succeed: when the stepping ends the operation has already released itself, so
    // its outcome is read from the values saved by the callback.
    Finish(check);
    EXPECT_EQ(seen, OpStatus::Succeeded);
    EXPECT_EQ(ids, std::vector<std::string>{"main"});
    EXPECT_FALSE(check.IsValid()) << "released after its callbacks";
    EXPECT_THROW(check.Result(), System::InvalidOperationException);

    // Only the ids reported by the check are passed on. This operation does not release itself, so
    // its result can be read first and the handle is released by hand.
    auto update = ContentSystem::UpdateCatalogs(ids, false);
    EXPECT_EQ(Succeed(update), std::vector<std::string>{"main"});
    update.Release();

    auto stored = ContentSystem::Cache().LoadCatalogue("catalogue_main");
    ASSERT_TRUE(stored);
    std::ifstream hash(base / "out" / "remote" / "catalogue_main.hash");
    // The stored hash must be byte for byte the one being served. If it differed, the last check
    // of this test would report "main" as changed again.
    EXPECT_EQ(stored->hash, std::string((std::istreambuf_iterator<char>(hash)), std::istreambuf_iterator<char>()));
    EXPECT_NE(stored->json.find("remote_a_"), std::string::npos);

    EXPECT_GT(Succeed(ContentSystem::GetDownloadSizeAsync("intro")), 0) << "the changed bundle is not cached";
    EXPECT_EQ(TextOf("intro"), "intro v2") << "a load fetches a bundle that is not cached";
    EXPECT_TRUE(Succeed(ContentSystem::CheckForCatalogUpdates()).empty());
}

TEST_F(ContentSystemEndToEnd, TheSizeLeftCountsOnlyWhatIsNotCached) {
    auto packed = Pack();
    Serve();
    Boot();
    // Taken while the cache is empty, so it is the full size of the three remote bundles and the
    // base for the subtraction below.
    auto total = Succeed(ContentSystem::GetDownloadSizeAsync("Remote"));
    auto one = ContentSystem::DownloadDependenciesAsync("intro");
    Succeed(one);
    one.Release();
    // Packed bundle file names start with their manifest id and an underscore, so the bundle is
    // found by prefix. The rest of the name is decided by the build.
    auto introBundle = std::find_if(packed.remoteBundles.begin(), packed.remoteBundles.end(), [](const fs::path& p) {
        return p.filename().string().starts_with("remote_a_");
    });
    ASSERT_NE(introBundle, packed.remoteBundles.end());
    // Loading "intro" needs remote_a alone. With bundles of 1, 2 and 260 units, the total of 263
    // would fall to 262 after that one download.
    EXPECT_EQ(Succeed(ContentSystem::GetDownloadSizeAsync("Remote")),
              total - static_cast<std::int64_t>(fs::file_size(*introBundle)));
    EXPECT_EQ(Succeed(ContentSystem::GetDownloadSizeAsync(std::vector<std::string>{"intro", "hello"})), 0)
        << "local bundles never count";

    // A cached bundle that fails its CRC when first opened counts as missing again.
    Reset();
    // The cache keeps a folder for each bundle id. Exactly one file is expected, so the damage
    // below is certain to hit the copy that the next run opens.
    auto cached = FilesUnder(CacheRoot() / "bundles" / "remote_a");
    ASSERT_EQ(cached.size(), 1u);
    {
        // Opening for both input and output keeps the file's contents, where output alone would
        // truncate it. One byte at offset 30 is overwritten, so the size stays right and the
        // checksum has to reveal the damage.
        std::fstream f(cached[0], std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(30);
        f.put('\x7f');
    }
    Boot();
    auto again = ContentSystem::DownloadDependenciesAsync("intro");
    Succeed(again);
    // The total equals the whole bundle, which shows that the damaged copy was thrown out and
    // fetched again in full rather than reused.
    EXPECT_EQ(again.GetDownloadStatus().totalBytes, fs::file_size(*introBundle));
    again.Release();
    EXPECT_EQ(TextOf("intro"), "intro v1");
}

// One way for the server to spoil a bundle, paired with a piece of text that the reported error
// must contain. The name only labels the trace output.
struct FailureCase {
    const char* name;
    ContentServer::Fault fault;
    const char* text;  // in the exception's text
};

// Runs the same download and load against each kind of fault. Every round starts from an empty
// cache and a reset system, so no bundle or handler from the round before can hide the fault.
TEST_F(ContentSystemEndToEnd, FailedRemoteBundlesFailWithRemoteProviderExceptionThroughTheHandler) {
    ContentServer::Fault crc, notFound, serverError, dropped, stalled, cut;
    crc.corrupt = true;
    notFound.status = 404;
    serverError.status = 500;
    dropped.drop = true;
    // Longer than the 0.5 second stall timeout set in the loop, so the client gives up well before
    // the server answers.
    stalled.delaySeconds = 3;
    cut.cutAfter = 100;
    const FailureCase cases[] = {
        {"crc", crc, "CRC Mismatch"},
        {"404", notFound, "HTTP/1.1 404 Not Found"},
        {"500", serverError, "HTTP/1.1 500 Internal Server Error"},
        {"dropped", dropped, "remote_a"},
        {"stalled", stalled, "Request timeout"},
        {"cut", cut, "remote_a"},
    };
    auto packed = Pack();
    // Faults are set by request path, hence the leading slash in front of the bundle's file name.
    std::string introFile;
    for (const auto& p : packed.remoteBundles)
        if (p.filename().string().starts_with("remote_a_")) introFile = "/" + p.filename().string();
    Serve();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        fs::remove_all(CacheRoot());
        // This has to follow Reset, which also resets the web request settings. The same order
        // holds for the exception handler set below.
        Engine::WebRequest::SetStallTimeoutSeconds(0.5);
        server->ClearFaults();
        server->SetFault(introFile, c.fault);
        std::vector<std::string> handled;
        OpStatus statusSeen = OpStatus::None;
        ContentSystem::SetExceptionHandler([&](Engine::AsyncOperationHandle op, std::exception_ptr e) {
            statusSeen = op.Status();
            // An exception_ptr cannot be inspected directly; throwing it again is how its type and
            // text are reached. The more specific catch must come first, or the general one would
            // take every error.
            try {
                std::rethrow_exception(e);
            } catch (const Engine::RemoteProviderException& r) {
                handled.push_back(r.what());
            } catch (const std::exception& other) {
                handled.push_back(std::string("other: ") + other.what());
            }
        });
        Boot();
        auto download = ContentSystem::DownloadDependenciesAsync("Remote");
        // Finish is used because failure is the expected end, and Succeed would record it as a
        // test failure. The assertion stops the round if the deadline passes, since the status
        // would then still be undecided.
        ASSERT_TRUE(Finish(download));
        EXPECT_EQ(download.Status(), OpStatus::Failed);
        // The label covers three bundles but only one is spoiled, so the handler must hear of
        // exactly one error, not one per layer that passes it on.
        ASSERT_EQ(handled.size(), 1u);
        EXPECT_EQ(statusSeen, OpStatus::Failed);
        EXPECT_NE(handled[0].find(c.text), std::string::npos) << handled[0];
        EXPECT_THROW(std::rethrow_exception(download.OperationException()), Engine::ProviderException);
        download.Release();
        // Neither a damaged bundle nor a partial one may stay behind, or a later run could take it
        // for a cached copy.
        for (const auto& f : FilesUnder(CacheRoot() / "bundles" / "remote_a"))
            ADD_FAILURE() << "left in the cache: " << f;

        // A load of the asset reaches the same error through its own download.
        handled.clear();
        auto load = ContentSystem::LoadAssetAsync<TextAsset>("intro");
        ASSERT_TRUE(Finish(load));
        EXPECT_EQ(load.Status(), OpStatus::Failed);
        ASSERT_EQ(handled.size(), 1u);
        EXPECT_NE(handled[0].find(c.text), std::string::npos) << handled[0];
        load.Release();
    }
}

// Gives the system addresses that cannot work as they stand and repairs them in the override. A
// fetch that bypassed the override would fail, and the recorded list shows which kinds went
// through it.
TEST_F(ContentSystemEndToEnd, TheOverrideSeesAndRewritesEveryKindOfFetch) {
    Pack();
    Serve();
    // The streaming tree moves elsewhere and the server's port is wrong in the address given:
    // only the override's rewriting lets anything load.
    fs::path streaming = Engine::Application::streamingAssetsPath();
    fs::path moved = base / "moved";
    fs::rename(streaming, moved);
    const std::string realHost = "127.0.0.1:" + std::to_string(server->port());
    std::vector<std::string> seen;
    ContentSystem::SetWebRequestOverride([&](std::string& url) {
        // Recorded before the rewriting, so the checks at the end look for the wrong port and the
        // old paths, not the repaired ones.
        seen.push_back(url);
        if (url.starts_with(streaming.string())) url = moved.string() + url.substr(streaming.string().size());
        auto at = url.find("127.0.0.1:1/");
        if (at != std::string::npos) url.replace(at, 11, realHost);
    });
    // Boot is not used here because it would load the catalogue from the server's real address,
    // leaving nothing to rewrite.
    Succeed(ContentSystem::Initialize());
    Succeed(ContentSystem::LoadContentCatalogAsync("http://127.0.0.1:1/catalogue_main.json"));
    auto download = ContentSystem::DownloadDependenciesAsync("intro");
    Succeed(download);
    download.Release();
    EXPECT_EQ(TextOf("hello"), "hello local");
    EXPECT_EQ(TextOf("intro"), "intro v1");

    auto any = [&](const std::string& part) {
        return std::any_of(seen.begin(), seen.end(), [&](const std::string& u) { return u.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(any("aa/settings.json"));
    EXPECT_TRUE(any("aa/catalogue.json"));
    EXPECT_TRUE(any("127.0.0.1:1/catalogue_main.hash"));
    EXPECT_TRUE(any("127.0.0.1:1/catalogue_main.json"));
    EXPECT_TRUE(any("127.0.0.1:1/remote_a_"));
    EXPECT_TRUE(any("aa/base_")) << "local bundles are fetched through the slot too";
}

TEST_F(ContentSystemEndToEnd, TheInternalIdTransformMapsBundleAddresses) {
    Pack();
    Serve();
    // Bundles are moved to a sub-folder on the server; the transform follows them.
    fs::path remote = base / "out" / "remote";
    fs::create_directories(remote / "v2");
    // FilesUnder returns a finished list, so renaming files while looping over it does not disturb
    // a directory walk. Only bundles move; the catalogue and its hash stay where Boot asks for
    // them.
    for (const auto& f : FilesUnder(remote))
        if (f.extension() == ".bundle") fs::rename(f, remote / "v2" / f.filename());
    ContentSystem::SetInternalIdTransform([](const Engine::IResourceLocation& location) {
        std::string id = location.InternalId();
        // Both conditions are needed: the provider test leaves assets and catalogues alone, and
        // the "http" test leaves local bundles alone. An address ending in "/remote_a_x.bundle"
        // becomes "/v2/remote_a_x.bundle".
        if (location.ProviderId() == Engine::BundleProviderId && id.starts_with("http")) {
            auto slash = id.rfind('/');
            return id.substr(0, slash) + "/v2" + id.substr(slash);
        }
        return id;
    });
    Boot();
    EXPECT_EQ(TextOf("intro"), "intro v1");
}

TEST_F(ContentSystemEndToEnd, AReleasedHandleIsInvalidAndItsAssetIsGone) {
    Pack();
    Serve();
    Succeed(ContentSystem::Initialize());
    auto handle = ContentSystem::LoadAssetAsync<TextAsset>("hello");
    Ref<TextAsset> text = Succeed(handle);
    ASSERT_TRUE(text);
    // A second reference to the same operation. Validity belongs to the operation and not to one
    // handle object, so the first handle stays valid after its own release until this one is
    // released too.
    auto extra = handle.Acquire();
    handle.Release();
    EXPECT_TRUE(handle.IsValid()) << "one reference is left";
    EXPECT_TRUE(text);
    extra.Release();
    EXPECT_FALSE(handle.IsValid());
    EXPECT_THROW(handle.Result(), System::InvalidOperationException);
    EXPECT_THROW(handle.Status(), System::InvalidOperationException);
    EXPECT_FALSE(text) << "the asset goes with the last reference";

    // Each load makes its own asset: no caching.
    auto a = ContentSystem::LoadAssetAsync<TextAsset>("hello");
    auto b = ContentSystem::LoadAssetAsync<TextAsset>("hello");
    // Two loads of one key must give different objects. Releasing the first then leaves the
    // second's asset alive, as the next lines check.
    EXPECT_NE(Succeed(a).Identity(), Succeed(b).Identity());
    a.Release();
    EXPECT_TRUE(b.Result());
    b.Release();

    // A handle released before its load ends keeps nothing.
    auto early = ContentSystem::LoadAssetAsync<TextAsset>("hello");
    auto state = early.state();
    early.Release();
    // Steps on past the release, so a load still under way gets frames in which it could wrongly
    // bring the handle back to life.
    for (int i = 0; i < 5; ++i) Engine::Player::Step();
    EXPECT_FALSE(early.IsValid());
}

TEST_F(ContentSystemEndToEnd, AutoReleaseComesAfterTheCompletionCallbacks) {
    Pack();
    Serve();
    Succeed(ContentSystem::Initialize());
    auto handle = ContentSystem::LoadAssetAsync<TextAsset>("hello");
    handle.SetAutoRelease();
    std::string inCallback;
    bool validInCallback = false;
    handle.Completed([&](OpHandle<Ref<TextAsset>> h) {
        validInCallback = h.IsValid();
        inCallback = h.Result()->text();
    });
    // The outcome is judged from the values saved in the callback, because the handle is already
    // released when Finish returns.
    Finish(handle);
    EXPECT_TRUE(validInCallback);
    EXPECT_EQ(inCallback, "hello local");
    EXPECT_FALSE(handle.IsValid());
}

TEST_F(ContentSystemEndToEnd, AUnionLoadCallsBackPerItemAndGivesBackOnFailure) {
    auto packed = Pack();
    Serve();
    Boot();
    std::vector<std::string> items;
    auto all = ContentSystem::LoadAssetsAsync<TextAsset>(
        {"hello", "intro", "no-such-key"}, [&](Ref<TextAsset> t) { items.push_back(t->text()); },
        Engine::MergeMode::Union, true);
    auto loaded = Succeed(all);
    // Items are expected in the order of the keys, although "hello" is local and "intro" has to be
    // fetched first.
    EXPECT_EQ(items, (std::vector<std::string>{"hello local", "intro v1"})) << "a key without locations adds nothing";
    EXPECT_EQ(loaded.size(), 2u);
    all.Release();

    // One key whose bundle cannot be fetched fails the whole load; what did load is given back.
    std::string bigFile;
    for (const auto& p : packed.remoteBundles)
        if (p.filename().string().starts_with("remote_big_")) bigFile = "/" + p.filename().string();
    ContentServer::Fault missing;
    missing.status = 404;
    server->SetFault(bigFile, missing);
    std::vector<Ref<TextAsset>> got;
    ContentSystem::SetExceptionHandler([](Engine::AsyncOperationHandle, std::exception_ptr) {});
    auto failing = ContentSystem::LoadAssetsAsync<TextAsset>(
        {"hello", "big"}, [&](Ref<TextAsset> t) { got.push_back(t); }, Engine::MergeMode::Union, true);
    ASSERT_TRUE(Finish(failing));
    EXPECT_EQ(failing.Status(), OpStatus::Failed);
    // The callback did receive "hello" before the failure. The kept reference must nevertheless be
    // empty afterwards, so callers cannot hold on to items from a failed union.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0]) << "the loaded item was given back at the failure";
    failing.Release();

    // One unknown key among good ones is ignored, as shown above, but when no key has a location
    // there is nothing to load and the operation fails.
    auto unknown = ContentSystem::LoadAssetsAsync<TextAsset>({"nothing", "either"}, {});
    ASSERT_TRUE(Finish(unknown));
    EXPECT_THROW(std::rethrow_exception(unknown.OperationException()), Engine::InvalidKeyException);
    unknown.Release();
}

TEST_F(ContentSystemEndToEnd, InstantiatesAtAPlaceAndRefusesBadTrees) {
    Write("broken.json", R"({"name": "Broken", "components": [{"type": "No.Such.Component"}]})");
    std::string manifest = DefaultManifest;
    // Inserted in front of the hello.txt entry, so the broken template lands in the local bundle.
    // The comma at the end of the inserted text keeps the JSON array well formed.
    manifest.replace(manifest.find(R"({"file": "hello.txt")"), 0,
                     R"({"file": "broken.json", "keys": ["Broken"], "provider": "Template"},)");
    Pack(manifest);
    Serve();
    Boot();
    auto parent = Engine::GameObject::Create("Parent");
    parent->transform()->SetPosition({10, 0, 0});
    auto placed = ContentSystem::InstantiateAsync("Button", Engine::Vector3{1, 2, 3}, Engine::Quaternion::identity(),
                                                  parent->transform());
    auto button = Succeed(placed);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->transform()->parent().Get(), parent->transform().Get());
    // The parent stands at x = 10. A world position of 1 must read back as 1; if it were taken as
    // local to the parent, the result would be 11.
    EXPECT_FLOAT_EQ(button->transform()->position().x, 1.0f) << "the place is in world space";
    placed.Release();
    Engine::Player::Step();
    EXPECT_FALSE(button) << "releasing the instance handle destroys the instance";

    std::vector<std::string> errors;
    ContentSystem::SetExceptionHandler([&](Engine::AsyncOperationHandle, std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            errors.push_back(x.what());
        }
    });
    auto broken = ContentSystem::InstantiateAsync("Broken");
    ASSERT_TRUE(Finish(broken));
    EXPECT_EQ(broken.Status(), OpStatus::Failed);
    ASSERT_EQ(errors.size(), 1u) << "the failed template load and its instantiation report once";
    // The missing type's name must reach the message, so that a bad template can be traced from
    // the log.
    EXPECT_NE(errors[0].find("No.Such.Component"), std::string::npos);
    broken.Release();
}

TEST_F(ContentSystemEndToEnd, AnOutsideCatalogueIsRefusedBeforeItBecomesPaths) {
    Pack();
    Serve();
    Succeed(ContentSystem::Initialize());
    fs::path remote = base / "out" / "remote";
    // Each case spoils one half of the pair and keeps the other well formed, so a refusal can only
    // come from the half under test.
    struct Case {
        const char* name;
        std::string json;
        std::string hash;
    };
    std::string good;
    {
        std::ifstream in(remote / "catalogue_main.json");
        good.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string traversal = good;
    // The searched text is 18 characters long and is replaced by the same text with "../" before
    // the file name. The first match is enough, since one bad entry must refuse the whole
    // catalogue.
    traversal.replace(traversal.find("\"file\": \"remote_a_"), 18, "\"file\": \"../remote_a_");
    const Case cases[] = {
        {"a bundle file leaving its folder", traversal, "00ff"},
        {"a hash that is not hex", good, "not-hex!"},
    };
    ContentSystem::SetExceptionHandler([](Engine::AsyncOperationHandle, std::exception_ptr) {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both streams are temporaries that close at the end of their statements, so the files are
        // complete before the load asks for them.
        std::ofstream(remote / "bad.json", std::ios::trunc) << c.json;
        std::ofstream(remote / "bad.hash", std::ios::trunc) << c.hash;
        auto load = ContentSystem::LoadContentCatalogAsync(server->BaseUrl() + "/bad.json");
        ASSERT_TRUE(Finish(load));
        EXPECT_EQ(load.Status(), OpStatus::Failed);
        EXPECT_THROW(std::rethrow_exception(load.OperationException()), Engine::CatalogueFormatException);
        load.Release();
        // A refused catalogue must not be stored, or a later run could read it from the cache
        // without going through this load.
        EXPECT_FALSE(ContentSystem::Cache().LoadCatalogue("bad"));
    }
}

} // namespace

namespace {

// Loads and a download that all need one uncached bundle at once: it is fetched once, and
// every one of them succeeds (they used to write one part file together).
TEST_F(ContentSystemEndToEnd, OverlappingNeedsOfOneBundleFetchItOnce) {
    auto packed = Pack();
    Serve();
    Boot();
    std::string bundle;
    // Panel, Button and Lobby are all packed into remote_b, so the three operations below wait for
    // this one file.
    for (const auto& path : packed.remoteBundles)
        if (path.filename().string().starts_with("remote_b_")) bundle = "/" + path.filename().string();
    ASSERT_FALSE(bundle.empty());
    ContentServer::Fault slow;
    // The delay keeps the first fetch open while the other two operations start, which makes the
    // needs truly overlap.
    slow.delaySeconds = 0.3;
    server->SetFault(bundle, slow);

    auto panel = ContentSystem::LoadAssetAsync<Engine::GameObject>("Panel");
    auto button = ContentSystem::LoadAssetAsync<Engine::GameObject>("Button");
    auto download = ContentSystem::DownloadDependenciesAsync("Lobby");
    EXPECT_TRUE(Succeed(panel));
    EXPECT_TRUE(Succeed(button));
    EXPECT_TRUE(Succeed(download));
    // Counted in the server's log, so even a repeated fetch whose result was discarded would show.
    EXPECT_EQ(Requests(bundle), 1u);
    EXPECT_TRUE(std::ranges::none_of(FilesUnder(CacheRoot()), [](const fs::path& p) { return p.extension() == ".part"; }))
        << "no part file is left behind";
    panel.Release();
    button.Release();
    download.Release();
}

} // namespace
