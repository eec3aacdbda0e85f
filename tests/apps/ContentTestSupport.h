/*
 * Builds a throwaway content tree on disk, packs it, serves its remote part and steps the player
 * until operations end. SetUp writes the sources and points the application at a private data
 * folder; a test then calls Pack, Serve and Boot in that order, and TearDown undoes it all. The
 * content, web request and player systems are global, so Reset clears them around each test.
 * Finish and Succeed are static and public so that free helper functions can use them too.
 */
#pragma once
// A content tree packed by content_build from a small source folder, its streaming part put
// where the application reads it and its remote part served by content_server on loopback.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "ContentBuild.h"
#include "ContentServer.h"
#include "engine/Application.h"
#include "engine/Content/ContentSystem.h"
#include "engine/Component.h"
#include "engine/Player.h"
#include "engine/Resources.h"
#include "engine/WebRequest.h"
#include "runtime/Type.h"
#include "tests/support/PlayerSteps.h"

namespace ContentTests {

namespace fs = std::filesystem;

// Carries no data. Its presence on an object shows that a template's component list was applied.
class Marker : public Engine::MonoBehaviour {
public:
    // Copies through the concrete type, so a clone made through a base pointer is still a Marker
    // and not a sliced component.
    std::unique_ptr<Engine::Component> Clone() const override { return std::make_unique<Marker>(*this); }
};

// The field names are the keys used in settings.json, and the macro must list a field for it to be
// filled. The defaults differ from the file's values, so a test can tell whether loading took
// place.
struct GameSettings : Engine::ScriptableObject {
    int lives = 0;
    std::string title;
    MR_SETTINGS_FIELDS(GameSettings, lives, title)
};

// intro and the big file are remote bundles of the label "Remote"; hello is local.
inline const char* DefaultManifest = R"({
  "id": "main", "remoteCatalogue": "catalogue_main",
  "bundles": [
    {"id": "base", "remote": false, "assets": [
      {"file": "hello.txt", "keys": ["hello"], "labels": ["Base"]},
      {"file": "settings.json", "keys": ["GameSettings"], "provider": "DataAsset", "type": "ContentTests.GameSettings"}]},
    {"id": "remote_a", "remote": true, "assets": [
      {"file": "intro.txt", "keys": ["intro"], "labels": ["Remote"]},
      {"file": "untyped.txt", "keys": ["untyped"], "labels": ["Remote"], "type": ""}]},
    {"id": "remote_b", "remote": true, "assets": [
      {"file": "panel.json", "keys": ["Panel"], "labels": ["Remote"], "provider": "Template"},
      {"file": "button.json", "keys": ["Button"], "labels": ["Remote"], "provider": "Template"},
      {"file": "lobby.json", "keys": ["Lobby"], "labels": ["Remote"], "provider": "Scene"}]},
    {"id": "remote_big", "remote": true, "assets": [
      {"file": "big.bin", "keys": ["big"], "labels": ["Remote"]}]}
  ]})";

class ContentFixture : public ::testing::Test {
protected:
    void SetUp() override {
        static int counter = 0;
        // The process id separates test programs running side by side, and the counter separates
        // tests within one process, for example "mr-content-4321-2" for the second.
        base = fs::temp_directory_path() / ("mr-content-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        fs::remove_all(base);
        fs::create_directories(base / "source");
        // Saved before it is replaced, because TearDown puts it back for whatever runs next in
        // this process.
        previousRoot = Engine::Application::DataRoot();
        Engine::Application::SetDataRoot((base / "data").string());
        Reset();
        Write("hello.txt", "hello local");
        Write("intro.txt", "intro v1");
        Write("untyped.txt", "no type recorded");
        Write("settings.json", R"({"lives": 3, "title": "Quest"})");
        Write("button.json", R"({"name": "Button", "components": [{"type": "ContentTests.Marker"}]})");
        Write("panel.json", R"({"name": "Panel", "position": [1, 2, 3], "components": [{"type": "ContentTests.Marker"}],
                               "children": [{"name": "Title"}, {"template": "Button", "name": "Ok"}]})");
        Write("lobby.json", R"({"name": "Lobby", "objects": [{"name": "Floor"}, {"template": "Panel"}]})");
        std::string big(256 * 1024, '\0');
        // Fills 262144 bytes with a varied pattern that is the same on every run. Index 0 gives 0;
        // index 1 gives 2654435761 >> 13 = 324027, whose low byte is 187.
        for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
        Write("big.bin", big);
    }

    void TearDown() override {
        // The content system is reset before the server goes away, so its work is dropped while
        // the address it talks to still exists.
        Reset();
        server.reset();
        Engine::Application::SetDataRoot(previousRoot);
        std::error_code ec;
        // The error code overload reports trouble through ec instead of throwing, so a failed
        // clean-up does not fail the test.
        fs::remove_all(base, ec);
    }

    // A fresh process as far as the content goes: the cache on disk stays.
    static void Reset() {
        Engine::ContentSystem::ResetForTests();
        Engine::WebRequest::ResetForTests();
        Engine::Player::ResetForTests();
    }

    // Replaces the whole file and changes only the source folder. The change reaches the
    // application after the next Pack.
    void Write(const std::string& file, const std::string& bytes) {
        fs::create_directories((base / "source" / file).parent_path());
        std::ofstream(base / "source" / file, std::ios::binary | std::ios::trunc) << bytes;
    }

    // Packs the source and puts the streaming tree in place.
    ContentBuild::Result Pack(const std::string& manifest = DefaultManifest) {
        std::ofstream(base / "manifest.json", std::ios::trunc) << manifest;
        auto result = ContentBuild::Build(base / "manifest.json", base / "source", base / "out");
        fs::path streaming = Engine::Application::streamingAssetsPath();
        // The old tree is removed first, because copying overwrites files of the same name but
        // would leave bundles from an earlier pack lying beside the new ones.
        fs::remove_all(streaming / "aa");
        fs::create_directories(streaming);
        fs::copy(base / "out" / "streaming", streaming, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        return result;
    }

    void Serve(std::uint64_t throttle = 0) {
        // Serves the output folder itself, not a copy, so files changed there later are what the
        // server works from. Calling this again replaces the running server.
        server = std::make_unique<ContentServer::Server>(base / "out" / "remote", throttle);
        server->Start();
    }

    // Needs Serve to have run; until then the server pointer is null.
    std::string CatalogueUrl() const { return server->BaseUrl() + "/catalogue_main.json"; }

public:
    // Frames until the operation is done (or the deadline passes); false on the deadline.
    template <class T>
    static bool Finish(const Engine::OpHandle<T>& handle, double seconds = 20) {
        return TestSupport::StepUntilDone(handle, seconds);
    }

    // Runs the operation to success and hands back its result.
    template <class T>
    static T Succeed(const Engine::OpHandle<T>& handle) {
        // A missed deadline is recorded but does not stop here. The status is then not Failed and
        // no result is set, so the caller gets an empty T.
        EXPECT_TRUE(Finish(handle)) << "deadline passed";
        auto state = handle.state();
        // The shared state is read directly, so the stored exception's text can go into the
        // failure message.
        if (state->status == Engine::OpStatus::Failed) {
            try {
                std::rethrow_exception(state->error);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "operation failed: " << e.what();
            }
            return T{};
        }
        return state->result ? *state->result : T{};
    }

protected:
    // Initialise and load the served remote catalogue.
    void Boot() {
        Succeed(Engine::ContentSystem::Initialize());
        Succeed(Engine::ContentSystem::LoadContentCatalogAsync(CatalogueUrl()));
    }

    // Log lines look like "GET /catalogue_main.hash", so a path with its leading slash matches the
    // end of the line whatever the method was.
    std::size_t Requests(const std::string& suffix) const {
        std::size_t n = 0;
        for (const auto& line : server->RequestLog())
            if (line.ends_with(suffix)) ++n;
        return n;
    }

    static std::vector<fs::path> FilesUnder(const fs::path& dir) {
        std::vector<fs::path> out;
        std::error_code ec;
        // A folder that was never created counts as empty, which lets tests ask about a cache that
        // nothing has been written to.
        if (!fs::exists(dir)) return out;
        for (const auto& e : fs::recursive_directory_iterator(dir, ec))
            if (e.is_regular_file()) out.push_back(e.path());
        return out;
    }

    fs::path CacheRoot() const { return fs::path(Engine::Application::persistentDataPath()) / "ContentCache"; }

    fs::path base;
    std::string previousRoot;
    // Null until Serve is called, and kept through Reset so that a second run meets the same
    // server and log.
    std::unique_ptr<ContentServer::Server> server;
};

} // namespace ContentTests
