// Signed code in content: content_build signs the assets marked "sign", both catalogues carry
// the signature on the location, and a text-asset load hands it over with the bytes.
#include <gtest/gtest.h>

#include <fstream>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include "ContentTestSupport.h"
#include "engine/Content/Catalogue.h"
#include "engine/HotUpdate/Signature.h"

using namespace ContentTests;
using Engine::ContentSystem;
using Engine::TextAsset;
namespace Sig = Engine::HotUpdate::Signature;

namespace {

struct KeyPair {
    std::string privatePem, publicPem;
};

KeyPair MakeKeyPair() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!key) throw std::runtime_error("key generation failed");
    auto pem = [](auto write) {
        BIO* bio = BIO_new(BIO_s_mem());
        write(bio);
        char* data = nullptr;
        long size = BIO_get_mem_data(bio, &data);
        std::string out(data, static_cast<std::size_t>(size));
        BIO_free(bio);
        return out;
    };
    KeyPair pair{pem([&](BIO* b) { PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr); }),
                 pem([&](BIO* b) { PEM_write_bio_PUBKEY(b, key); })};
    EVP_PKEY_free(key);
    return pair;
}

// A local and a remote library marked "sign", and a plain text beside each.
const char* SignedManifest = R"({
  "id": "main", "remoteCatalogue": "catalogue_main",
  "bundles": [
    {"id": "base", "remote": false, "assets": [
      {"file": "Local.dll.bytes", "keys": ["local_code"], "sign": true},
      {"file": "hello.txt", "keys": ["hello"]}]},
    {"id": "code", "remote": true, "assets": [
      {"file": "Remote.dll.bytes", "keys": ["remote_code"], "labels": ["Remote"], "sign": true},
      {"file": "intro.txt", "keys": ["intro"], "labels": ["Remote"]}]}
  ]})";

class ContentSignature : public ContentFixture {
protected:
    void SetUp() override {
        ContentFixture::SetUp();
        Write("Local.dll.bytes", std::string("\x7f" "ELF local code", 15));
        Write("Remote.dll.bytes", std::string("\x7f" "ELF remote code", 16));
        keyFile = base / "keys" / "signing.pem";
        fs::create_directories(keyFile.parent_path());
        std::ofstream(keyFile, std::ios::binary) << Key().privatePem;
    }

    static const KeyPair& Key() {
        static const KeyPair pair = MakeKeyPair();
        return pair;
    }

    // Packs with the test key and puts the streaming tree in place.
    void PackSigned(const std::optional<fs::path>& key) {
        std::ofstream(base / "manifest.json", std::ios::trunc) << SignedManifest;
        ContentBuild::Build(base / "manifest.json", base / "source", base / "out", key);
        fs::path streaming = Engine::Application::streamingAssetsPath();
        fs::remove_all(streaming / "aa");
        fs::create_directories(streaming);
        fs::copy(base / "out" / "streaming", streaming, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }

    static std::string ReadAll(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // The loaded text asset's bytes and signature.
    static std::pair<std::string, std::string> Load(const std::string& key) {
        auto handle = ContentSystem::LoadAssetAsync<TextAsset>(key);
        auto text = Succeed(handle);
        std::pair<std::string, std::string> out{"<none>", "<none>"};
        if (text) out = {text->text(), text->signature()};
        handle.Release();
        return out;
    }

    static bool Verifies(const std::string& bytes, const std::string& signature) {
        return Sig::Verify(Sig::AsBytes(bytes), Sig::SignatureFromText(signature), Key().publicPem);
    }

    fs::path keyFile;
};

TEST_F(ContentSignature, SignaturesReachBothCataloguesAndTheLoadedAssets) {
    PackSigned(keyFile);
    const std::string localBytes = ReadAll(base / "source" / "Local.dll.bytes");
    const std::string remoteBytes = ReadAll(base / "source" / "Remote.dll.bytes");

    // The catalogues on disk: signed locations verify, plain ones carry none.
    auto builtIn = Engine::ContentCatalogue::Parse(ReadAll(base / "out" / "streaming" / "aa" / "catalogue.json"));
    auto remote = Engine::ContentCatalogue::Parse(ReadAll(base / "out" / "remote" / "catalogue_main.json"));
    for (const auto* catalogue : {&builtIn, &remote})
        for (const auto& l : catalogue->locations) {
            SCOPED_TRACE(l.keys[0]);
            if (l.keys[0] == "local_code") EXPECT_TRUE(Verifies(localBytes, l.signature));
            else if (l.keys[0] == "remote_code") EXPECT_TRUE(Verifies(remoteBytes, l.signature));
            else EXPECT_EQ(l.signature, "");
        }

    // Built-in content first, then the remote catalogue that replaces it.
    Succeed(ContentSystem::Initialize());
    auto [local, localSignature] = Load("local_code");
    EXPECT_EQ(local, localBytes);
    EXPECT_TRUE(Verifies(local, localSignature));
    EXPECT_EQ(Load("hello").second, "") << "a location without a signature hands over none";

    Serve();
    Succeed(ContentSystem::LoadContentCatalogAsync(CatalogueUrl()));
    Succeed(ContentSystem::DownloadDependenciesAsync("Remote"));
    auto [code, codeSignature] = Load("remote_code");
    EXPECT_EQ(code, remoteBytes);
    EXPECT_TRUE(Verifies(code, codeSignature));
    EXPECT_TRUE(Verifies(Load("local_code").first, Load("local_code").second)) << "the remote catalogue keeps it";
    EXPECT_EQ(Load("intro").second, "");

    // Nothing of the key went into content.
    for (const auto& file : FilesUnder(base / "out"))
        EXPECT_EQ(ReadAll(file).find("PRIVATE KEY"), std::string::npos) << file;
}

TEST_F(ContentSignature, SignedAssetsWithoutAUsableKeyOrWithTheKeyAsContentAreRefused) {
    std::ofstream(base / "manifest.json", std::ios::trunc) << SignedManifest;
    EXPECT_THROW(ContentBuild::Build(base / "manifest.json", base / "source", base / "out", std::nullopt),
                 ContentBuild::BuildError);
    Write("broken.pem", "-----BEGIN PRIVATE KEY-----\nnot a key\n-----END PRIVATE KEY-----\n");
    EXPECT_THROW(ContentBuild::Build(base / "manifest.json", base / "source", base / "out", base / "source" / "broken.pem"),
                 ContentBuild::BuildError);
    EXPECT_FALSE(fs::exists(base / "out")) << "nothing is written";

    // A key inside the source folder may be named by the manifest: it must never be packed.
    Write("key.pem", Key().privatePem);
    std::ofstream(base / "manifest.json", std::ios::trunc)
        << R"({"id": "main", "bundles": [{"id": "b", "assets": [{"file": "key.pem"}]}]})";
    EXPECT_THROW(ContentBuild::Build(base / "manifest.json", base / "source", base / "out", base / "source" / "key.pem"),
                 ContentBuild::BuildError);
    EXPECT_FALSE(fs::exists(base / "out"));
}

TEST(ContentSignatureField, TheReaderRefusesSignaturesThatAreNotOneBase64Signature) {
    auto catalogue = [](const std::string& signatureField) {
        return R"({"version": 1, "id": "main",
                   "bundles": [{"id": "b", "file": "b.bundle", "size": 1, "crc": 0, "hash": "ab"}],
                   "locations": [{"keys": ["code"], "bundle": "b", "entry": "code.bytes", "provider": "TextAsset")" +
               signatureField + "}]}";
    };
    const std::string good = Sig::SignatureToText(std::vector<std::uint8_t>(64, 7));
    EXPECT_EQ(Engine::ContentCatalogue::Parse(catalogue(", \"signature\": \"" + good + "\"")).locations[0].signature, good);
    EXPECT_EQ(Engine::ContentCatalogue::Parse(catalogue("")).locations[0].signature, "");
    // The field survives writing the catalogue back.
    auto parsed = Engine::ContentCatalogue::Parse(catalogue(", \"signature\": \"" + good + "\""));
    EXPECT_EQ(Engine::ContentCatalogue::Parse(parsed.ToJson()).locations[0].signature, good);

    struct Case {
        const char* name;
        std::string field;
    };
    const Case cases[] = {
        {"not Base64", R"(, "signature": "not*base64!")"},
        {"a broken group", ", \"signature\": \"" + good.substr(0, good.size() - 1) + "\""},
        {"Base64 of 63 bytes", ", \"signature\": \"" + Sig::SignatureToText(std::vector<std::uint8_t>(63, 7)) + "\""},
        {"Base64 of 65 bytes", ", \"signature\": \"" + Sig::SignatureToText(std::vector<std::uint8_t>(65, 7)) + "\""},
        {"far too long", ", \"signature\": \"" + std::string(100000, 'A') + "\""},
        {"a number", R"(, "signature": 64)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(Engine::ContentCatalogue::Parse(catalogue(c.field)), Engine::CatalogueFormatException);
    }
}

} // namespace
