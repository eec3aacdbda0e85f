// content_build: what it writes from a small source folder, and the manifests it refuses.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "ContentTestSupport.h"
#include "engine/Content/Bundle.h"
#include "engine/Content/Catalogue.h"

using namespace ContentTests;

namespace {

using ContentBuildTool = ContentFixture;

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(ContentBuildTool, WritesBothTreesWithRelativeAddresses) {
    auto result = Pack();
    const fs::path out = base / "out";
    auto settings = nlohmann::json::parse(Read(out / "streaming" / "aa" / "settings.json"));
    EXPECT_EQ(settings["catalogue"], "catalogue.json");

    auto builtIn = Engine::ContentCatalogue::Parse(Read(out / "streaming" / "aa" / "catalogue.json"));
    auto remote = Engine::ContentCatalogue::Parse(Read(out / "remote" / "catalogue_main.json"));
    EXPECT_EQ(builtIn.id, remote.id) << "the remote catalogue replaces the built-in one";
    ASSERT_EQ(builtIn.bundles.size(), 1u);
    EXPECT_FALSE(builtIn.bundles[0].remote);
    EXPECT_EQ(remote.bundles.size(), 4u);
    for (const auto& b : remote.bundles) {
        SCOPED_TRACE(b.id);
        EXPECT_EQ(b.file.find('/'), std::string::npos) << "a relative file name";
        fs::path file = out / (b.remote ? "remote" : "streaming/aa") / b.file;
        ASSERT_TRUE(fs::exists(file));
        std::string bytes = Read(file);
        EXPECT_EQ(bytes.size(), b.size);
        EXPECT_EQ(Engine::Crc32(bytes), b.crc);
        EXPECT_NE(b.file.find(b.hash), std::string::npos) << "the file carries its content hash";
        auto archive = Engine::BundleArchive::Open(bytes);
        for (const auto& l : remote.locations) {
            if (l.bundle == b.id) {
                EXPECT_TRUE(archive->Find(l.entry)) << l.entry;
            }
        }
    }
    for (const auto& l : remote.locations) {
        if (l.keys[0] == "intro") {
            EXPECT_EQ(l.type, "Engine.TextAsset") << "the provider's type by default";
            EXPECT_EQ(l.labels, std::vector<std::string>{"Remote"});
        }
        if (l.keys[0] == "untyped") {
            EXPECT_EQ(l.type, "") << "left unrecorded when asked";
        }
    }
    std::string hash = Read(out / "remote" / "catalogue_main.hash");
    EXPECT_TRUE(Engine::IsHexHash(hash));

    // Packing the same source again gives the same trees.
    auto again = Pack();
    EXPECT_EQ(Read(out / "remote" / "catalogue_main.hash"), hash);
    EXPECT_EQ(again.remoteBundles, result.remoteBundles);
}

TEST_F(ContentBuildTool, RefusesManifestsThatCannotBePacked) {
    struct Case {
        const char* name;
        std::string manifest;
    };
    auto one = [](const std::string& bundle, const std::string& asset) {
        return R"({"id": "main", "bundles": [)" + bundle.substr(0, bundle.size() - 1) + R"(, "assets": [)" + asset +
               "]}]}";
    };
    const Case cases[] = {
        {"a file leaving the source", one(R"({"id": "b"})", R"({"file": "../secret.txt"})")},
        {"an absolute file", one(R"({"id": "b"})", R"({"file": "/etc/hostname"})")},
        {"a missing file", one(R"({"id": "b"})", R"({"file": "nope.txt"})")},
        {"a bundle id with a separator", one(R"({"id": "a/b"})", R"({"file": "hello.txt"})")},
        {"a dependency on no key", one(R"({"id": "b"})", R"({"file": "hello.txt", "dependencies": ["ghost"]})")},
        {"a bundle given twice",
         R"({"id": "main", "bundles": [{"id": "b", "assets": []}, {"id": "b", "assets": []}]})"},
        {"a local asset needing remote content",
         R"({"id": "main", "bundles": [
              {"id": "l", "assets": [{"file": "hello.txt", "keys": ["h"], "dependencies": ["i"]}]},
              {"id": "r", "remote": true, "assets": [{"file": "intro.txt", "keys": ["i"]}]}]})"},
        {"no bundles", R"({"id": "main"})"},
    };
    std::ofstream(base / "secret.txt") << "outside";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(base / "out");
        std::ofstream(base / "manifest.json", std::ios::trunc) << c.manifest;
        EXPECT_THROW(ContentBuild::Build(base / "manifest.json", base / "source", base / "out"), ContentBuild::BuildError);
        EXPECT_FALSE(fs::exists(base / "out" / "remote" / "catalogue_main.json"));
    }
}

} // namespace
