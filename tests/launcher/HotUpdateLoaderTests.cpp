#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/Application.h"
#include "engine/HotUpdate/CodeLoader.h"
#include "engine/HotUpdate/Signature.h"
#include "engine/Resources.h"
#include "runtime/Exception.h"
#include "runtime/Type.h"

namespace {

namespace fs = std::filesystem;
using namespace Engine::HotUpdate;
using Bytes = std::vector<std::uint8_t>;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

fs::path Fixture(const std::string& target) { return fs::path(MR_HOT_UPDATE_FIXTURE_DIR) / (target + ".so"); }
Bytes FixtureBytes(const std::string& target) { return ToBytes(ReadFile(Fixture(target))); }
// The signature the build wrote beside the library.
Bytes BuildSignature(const std::string& target) {
    return Signature::SignatureFromText(ReadFile(Fixture(target).string() + ".sig"));
}
std::string DevPublicKey() { return ReadFile(MR_HOT_UPDATE_PUBLIC_KEY); }

struct KeyPair {
    std::string privatePem, publicPem;
};

KeyPair MakeKeyPair(const char* algorithm = "ED25519") {
    EVP_PKEY* key = std::string_view(algorithm) == "EC" ? EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")
                                                        : EVP_PKEY_Q_keygen(nullptr, nullptr, algorithm);
    if (!key) throw std::runtime_error("key generation failed");
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    KeyPair pair{std::string(data, static_cast<std::size_t>(size)), {}};
    BIO_free(bio);
    bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key);
    size = BIO_get_mem_data(bio, &data);
    pair.publicPem.assign(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    EVP_PKEY_free(key);
    return pair;
}

const KeyPair& TestKey() {
    static const KeyPair pair = MakeKeyPair();
    return pair;
}

// A data root of its own whose settings asset trusts the given key (none: no asset at all).
class TrustScope {
public:
    explicit TrustScope(std::optional<std::string> trustedKey) {
        char pattern[] = "/tmp/mr-hotupdate-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        _dir = pattern;
        _previousRoot = Engine::Application::DataRoot();
        Engine::Application::SetDataRoot(_dir.string());
        if (trustedKey) {
            fs::path asset = fs::path(Engine::Resources::ResourcesPath()) / (std::string(HotUpdateSettings::Path) + ".asset");
            fs::create_directories(asset.parent_path());
            std::ofstream(asset) << nlohmann::json{{"trustedPublicKey", *trustedKey}}.dump();
        }
        Engine::Resources::Reset();
    }
    ~TrustScope() {
        Engine::Application::SetDataRoot(_previousRoot);
        Engine::Resources::Reset();
        std::error_code ec;
        fs::remove_all(_dir, ec);
    }

private:
    fs::path _dir;
    std::string _previousRoot;
};

bool NameLoaded(const std::string& name) {
    if (System::Assembly::Find(name)) return true;
    for (const auto& library : CodeLoader::Loaded())
        if (library.simpleName == name) return true;
    return false;
}

// The good library, loaded once per process whichever case asks first.
const LoadedLibrary& GoodLibrary() {
    static const LoadedLibrary library = [] {
        TrustScope trust(DevPublicKey());
        return CodeLoader::LoadAssembly(FixtureBytes("HotUpdateFixtureGood"), BuildSignature("HotUpdateFixtureGood"));
    }();
    return library;
}

// ---- refusals: each leaves the type registry as it was

struct RefusalCase {
    const char* name;
    std::optional<std::string> trustedKey;
    Bytes bytes;
    Bytes signature;
    LoadRefusal refusal;
    const char* messagePart;
};

Bytes Flipped(Bytes bytes, std::size_t at) {
    bytes.at(at) ^= 0x01;
    return bytes;
}

std::vector<RefusalCase> RefusalCases() {
    const Bytes signedLib = FixtureBytes("HotUpdateFixtureSigned");
    const Bytes signedSig = BuildSignature("HotUpdateFixtureSigned");
    const KeyPair other = MakeKeyPair();
    const std::string notElf = "just some bytes, long enough to hold an ELF header if they were one, but they are not";
    const std::string truncated(reinterpret_cast<const char*>(signedLib.data()), 40);
    // A real ELF header followed by nothing a loader can map.
    std::string headerOnly(reinterpret_cast<const char*>(signedLib.data()), 64);
    headerOnly += std::string(256, '\0');
    auto testSigned = [](const std::string& s) { return Signature::Sign(Signature::AsBytes(s), TestKey().privatePem); };
    return {
        {"NoSettingsAsset", std::nullopt, signedLib, signedSig, LoadRefusal::NoTrustedKey, "No trusted public key"},
        {"EmptyTrustedKey", std::string(), signedLib, signedSig, LoadRefusal::NoTrustedKey, "No trusted public key"},
        {"UnreadableTrustedKey", std::string("not a key"), signedLib, signedSig, LoadRefusal::BadTrustedKey, "cannot be read"},
        {"MissingSignature", DevPublicKey(), signedLib, {}, LoadRefusal::MissingSignature, "no signature"},
        {"TamperedLibrary", DevPublicKey(), Flipped(signedLib, signedLib.size() / 2), signedSig, LoadRefusal::BadSignature, "does not verify"},
        {"BrokenSignature", DevPublicKey(), signedLib, Flipped(signedSig, 10), LoadRefusal::BadSignature, "does not verify"},
        {"ShortSignature", DevPublicKey(), signedLib, Bytes(signedSig.begin(), signedSig.begin() + 63), LoadRefusal::BadSignature, "does not verify"},
        {"SignedByAnotherKey", DevPublicKey(), signedLib, Signature::Sign(signedLib, other.privatePem), LoadRefusal::BadSignature, "does not verify"},
        {"AnotherKeyTrusted", other.publicPem, signedLib, signedSig, LoadRefusal::BadSignature, "does not verify"},
        {"NotElf", TestKey().publicPem, ToBytes(notElf), testSigned(notElf), LoadRefusal::NotASharedLibrary, "not an ELF"},
        {"TruncatedHeader", TestKey().publicPem, ToBytes(truncated), testSigned(truncated), LoadRefusal::NotASharedLibrary, "not an ELF"},
        {"HeaderOnly", TestKey().publicPem, ToBytes(headerOnly), testSigned(headerOnly), LoadRefusal::LoadFailed, "dlopen failed: "},
        {"OtherFrameworkVersion", DevPublicKey(), FixtureBytes("HotUpdateFixtureOldAbi"), BuildSignature("HotUpdateFixtureOldAbi"),
         LoadRefusal::AbiMismatch, "ModuleRuntime 0.9"},
    };
}

TEST(HotUpdateLoaderTest, RefusedLibrariesRegisterNothing) {
    const auto loadedBefore = CodeLoader::Loaded().size();
    for (const auto& c : RefusalCases()) {
        SCOPED_TRACE(c.name);
        TrustScope trust(c.trustedKey);
        try {
            CodeLoader::LoadAssembly(c.bytes, c.signature);
            ADD_FAILURE() << "loaded";
        } catch (const HotUpdateLoadException& e) {
            EXPECT_EQ(e.refusal(), c.refusal) << e.Message();
            EXPECT_NE(e.Message().find(c.messagePart), std::string::npos) << e.Message();
        }
        EXPECT_FALSE(NameLoaded("HotUpdateSigned"));
        EXPECT_FALSE(NameLoaded("HotUpdateOldAbi"));
        EXPECT_EQ(System::Type::GetType("HotUpdateFixture.SignedOnly"), nullptr);
        EXPECT_EQ(System::Type::GetType("HotUpdateFixture.OldAbiOnly"), nullptr);
    }
    EXPECT_EQ(CodeLoader::Loaded().size(), loadedBefore);
}

TEST(HotUpdateLoaderTest, AbiRefusalNamesBothTags) {
    TrustScope trust(DevPublicKey());
    try {
        CodeLoader::LoadAssembly(FixtureBytes("HotUpdateFixtureOldAbi"), BuildSignature("HotUpdateFixtureOldAbi"));
        FAIL() << "loaded";
    } catch (const HotUpdateLoadException& e) {
        EXPECT_NE(e.Message().find("HotUpdateOldAbi"), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find(CodeLoader::HostAbiTag().frameworkVersion), std::string::npos) << e.Message();
    }
}

// ---- the good road

TEST(HotUpdateLoaderTest, SignedLibraryRegistersItsTypesFromASealedDescriptor) {
    const auto& library = GoodLibrary();
    EXPECT_EQ(library.simpleName, "HotUpdateGood");
    ASSERT_NE(library.assembly, nullptr);
    EXPECT_EQ(library.assembly, System::Assembly::Find("HotUpdateGood"));
    EXPECT_EQ(library.path, "/proc/self/fd/" + std::to_string(library.fd));

    // The descriptor stays open and sealed against any change of the checked bytes.
    const int seals = fcntl(library.fd, F_GET_SEALS);
    ASSERT_GE(seals, 0);
    EXPECT_EQ(seals & (F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL),
              F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL);
    EXPECT_EQ(write(library.fd, "x", 1), -1);

    const auto* greeter = System::Type::GetType("HotUpdateFixture.Greeter");
    ASSERT_NE(greeter, nullptr);
    EXPECT_EQ(greeter->Assembly(), library.assembly);
    const auto* interface = System::Type::GetType("HotUpdateFixture.IGreeter");
    ASSERT_NE(interface, nullptr);
    EXPECT_TRUE(interface->IsInterface());
    EXPECT_TRUE(interface->IsAssignableFrom(*greeter));
    // The library's own code runs through the host's Object.
    auto instance = greeter->CreateInstance();
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->ToString(), "Hello from HotUpdateGood");
    EXPECT_EQ(library.assembly->GetTypes().size(), 2u);
}

TEST(HotUpdateLoaderTest, SecondLibraryOfALoadedNameIsRefusedAndTheFirstStays) {
    const auto& first = GoodLibrary();
    TrustScope trust(DevPublicKey());
    try {
        CodeLoader::LoadAssembly(FixtureBytes("HotUpdateFixtureTwin"), BuildSignature("HotUpdateFixtureTwin"));
        FAIL() << "loaded";
    } catch (const HotUpdateLoadException& e) {
        EXPECT_EQ(e.refusal(), LoadRefusal::DuplicateName);
        EXPECT_EQ(e.Message(), "An assembly named HotUpdateGood is already loaded.");
    }
    EXPECT_EQ(System::Type::GetType("HotUpdateFixture.TwinOnly"), nullptr);
    EXPECT_EQ(System::Type::GetType("HotUpdateFixture.Greeter")->Assembly(), first.assembly);
    int named = 0;
    for (const auto& library : CodeLoader::Loaded()) named += library.simpleName == "HotUpdateGood";
    EXPECT_EQ(named, 1);
    // Loading the very same library again is the same refusal.
    try {
        CodeLoader::LoadAssembly(FixtureBytes("HotUpdateFixtureGood"), BuildSignature("HotUpdateFixtureGood"));
        FAIL() << "loaded twice";
    } catch (const HotUpdateLoadException& e) {
        EXPECT_EQ(e.refusal(), LoadRefusal::DuplicateName);
    }
}

// ---- signatures and the build's keys

TEST(HotUpdateSignatureTest, SignAndVerify) {
    const auto& key = TestKey();
    const std::string text = "library bytes";
    const auto signature = Signature::Sign(Signature::AsBytes(text), key.privatePem);
    EXPECT_EQ(signature.size(), Signature::SignatureSize);
    EXPECT_TRUE(Signature::Verify(Signature::AsBytes(text), signature, key.publicPem));
    EXPECT_TRUE(Signature::Verify(Signature::AsBytes(text), signature, Signature::PublicKeyOf(key.privatePem)));
    EXPECT_FALSE(Signature::Verify(Signature::AsBytes("library bytez"), signature, key.publicPem));
    EXPECT_FALSE(Signature::Verify(Signature::AsBytes(text), signature, MakeKeyPair().publicPem));
    EXPECT_FALSE(Signature::Verify(Signature::AsBytes(text), {}, key.publicPem));
    // Empty content signs as well.
    EXPECT_TRUE(Signature::Verify({}, Signature::Sign({}, key.privatePem), key.publicPem));
    // The text form round-trips.
    EXPECT_EQ(Signature::SignatureFromText(Signature::SignatureToText(signature) + "\n"), signature);
}

TEST(HotUpdateSignatureTest, UnusableKeysAreArgumentErrors) {
    const auto ec = MakeKeyPair("EC");
    // An encrypted key must fail at once, never ask for a pass phrase.
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    BIO* bio = BIO_new(BIO_s_mem());
    char pass[] = "secret";
    PEM_write_bio_PKCS8PrivateKey(bio, key, EVP_aes_256_cbc(), pass, 6, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    const std::string encrypted(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    EVP_PKEY_free(key);

    const std::string bytes = "x";
    for (const auto& pem : {std::string(), std::string("garbage"), ec.privatePem, encrypted, TestKey().publicPem})
        EXPECT_THROW(Signature::Sign(Signature::AsBytes(bytes), pem), System::ArgumentException) << pem;
    const auto signature = Signature::Sign(Signature::AsBytes(bytes), TestKey().privatePem);
    for (const auto& pem : {std::string(), std::string("garbage"), ec.publicPem, TestKey().privatePem})
        EXPECT_THROW(Signature::Verify(Signature::AsBytes(bytes), signature, pem), System::ArgumentException) << pem;
}

TEST(HotUpdateSignatureTest, BuildKeysStayPrivateAndThePlayerTrustsThePublicOne) {
    struct stat info{};
    ASSERT_EQ(stat(MR_HOT_UPDATE_PRIVATE_KEY, &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(Signature::PublicKeyOf(ReadFile(MR_HOT_UPDATE_PRIVATE_KEY)), DevPublicKey());

    auto settings = nlohmann::json::parse(ReadFile(MR_HOT_UPDATE_SETTINGS));
    EXPECT_EQ(settings.at("trustedPublicKey").get<std::string>(), DevPublicKey());
    EXPECT_EQ(ReadFile(MR_HOT_UPDATE_SETTINGS).find("PRIVATE"), std::string::npos);
    // Every library the build made carries a signature that the player's key accepts.
    for (const char* target : {"HotUpdateFixtureGood", "HotUpdateFixtureTwin", "HotUpdateFixtureSigned", "HotUpdateFixtureOldAbi"}) {
        SCOPED_TRACE(target);
        EXPECT_TRUE(Signature::Verify(FixtureBytes(target), BuildSignature(target), DevPublicKey()));
    }
}

// The signer the build and the content build run: a signature file the loader accepts,
// and a verify mode whose exit code tells a good signature from a bad one.
TEST(HotUpdateSignatureTest, SignerToolSignsAndVerifies) {
    char pattern[] = "/tmp/mr-signer-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    const fs::path dir = pattern;
    const std::string file = (dir / "lib.so").string(), sig = (dir / "lib.so.sig").string();
    std::ofstream(file, std::ios::binary) << "library bytes";
    auto run = [](const std::string& args) {
        const int status = std::system((std::string(MR_SIGN_LIBRARY_TOOL) + " " + args + " >/dev/null 2>&1").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const std::string key = MR_HOT_UPDATE_PRIVATE_KEY, pub = MR_HOT_UPDATE_PUBLIC_KEY;
    EXPECT_EQ(run("--key '" + key + "' --in '" + file + "' --out '" + sig + "'"), 0);
    EXPECT_TRUE(Signature::Verify(Signature::AsBytes("library bytes"), Signature::SignatureFromText(ReadFile(sig)), DevPublicKey()));
    EXPECT_FALSE(fs::exists(sig + ".part"));
    EXPECT_EQ(run("--verify '" + pub + "' --in '" + file + "' --signature '" + sig + "'"), 0);
    std::ofstream(file, std::ios::binary) << "library bytez";
    EXPECT_EQ(run("--verify '" + pub + "' --in '" + file + "' --signature '" + sig + "'"), 1);
    // Usage and input errors.
    EXPECT_EQ(run("--in '" + file + "'"), 2);
    EXPECT_EQ(run("--key '" + pub + "' --in '" + file + "' --out '" + sig + "'"), 2);  // a public key cannot sign
    EXPECT_EQ(run("--key '" + key + "' --in '" + (dir / "missing").string() + "' --out '" + sig + "'"), 2);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// ---- supplementary metadata

TEST(HotUpdateMetadataTest, HeaderIsCheckedAndTheBlobRecorded) {
    ResetSupplementaryMetadataForTests();
    const std::string good = std::string(SupplementaryMetadataMagic) + "payload";
    struct Case {
        std::string bytes;
        HomologousImageMode mode;
        LoadImageErrorCode expected;
    };
    const Case cases[] = {
        {good, HomologousImageMode::SuperSet, LoadImageErrorCode::OK},
        {std::string(SupplementaryMetadataMagic), HomologousImageMode::Consistent, LoadImageErrorCode::OK},
        {"MRAOTMD", HomologousImageMode::SuperSet, LoadImageErrorCode::BAD_IMAGE_FORMAT},
        {"MZ\x90\x00 a .NET image", HomologousImageMode::SuperSet, LoadImageErrorCode::BAD_IMAGE_FORMAT},
        {"", HomologousImageMode::SuperSet, LoadImageErrorCode::BAD_IMAGE_FORMAT},
        {good, static_cast<HomologousImageMode>(7), LoadImageErrorCode::UNSUPPORTED_MODE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoadSupplementaryMetadata(Signature::AsBytes(c.bytes), c.mode), c.expected) << c.bytes;
    const auto recorded = LoadedSupplementaryMetadata();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].bytes, ToBytes(good));
    EXPECT_EQ(recorded[0].mode, HomologousImageMode::SuperSet);
    EXPECT_EQ(recorded[1].mode, HomologousImageMode::Consistent);
    ResetSupplementaryMetadataForTests();
}

} // namespace
