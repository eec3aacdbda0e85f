#pragma once
// Loads hot-update code delivered as content: a library's bytes and their Ed25519 signature
// become a registered assembly.
//
//   1. The signature is checked against the trusted public key of the player's settings
//      (the settings asset "Settings/HotUpdateSettings", field trustedPublicKey). No key
//      there: no code loads at all.
//   2. The bytes must be an ELF shared object of this machine.
//   3. They are written into a memfd that is then sealed (no write, grow or shrink), so the
//      file dlopen maps is exactly the bytes that were checked; dlopen opens
//      /proc/self/fd/<fd> with RTLD_NOW | RTLD_LOCAL.
//   4. The entry point's ABI tag must equal the host's; its simple name must not be loaded
//      yet (the first library of a name stays, a second one is refused).
//   5. The entry point's register function registers the library's types. Until then a
//      hot-update library has registered nothing (engine/HotUpdate/HotUpdateLibrary.h), so a
//      refusal at any step leaves the type registry as it was.
// Loaded libraries are never closed and their descriptors stay open: their types and
// factories live for the rest of the process, as a .NET assembly is never unloaded.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/HotUpdate/HotUpdateAbi.h"
#include "engine/Resources.h"
#include "runtime/Exception.h"
#include "runtime/Type.h"

namespace Engine::HotUpdate {

// The player's settings for code loading, a built-in settings asset.
class HotUpdateSettings : public ScriptableObject {
public:
    // PEM of the Ed25519 public key that signs the hot-update libraries; empty: none trusted.
    std::string trustedPublicKey;

    static constexpr const char* Path = "Settings/HotUpdateSettings";

    MR_SETTINGS_FIELDS(HotUpdateSettings, trustedPublicKey)
};

enum class LoadRefusal {
    NoTrustedKey,        // the settings trust no key
    BadTrustedKey,       // the trusted key cannot be read
    MissingSignature,
    BadSignature,        // does not verify (tampered bytes, another key, a broken signature)
    NotASharedLibrary,   // not an ELF shared object of this machine
    LoadFailed,          // memfd, seal or dlopen failed (dlerror in the message)
    NoEntryPoint,
    AbiMismatch,
    DuplicateName,       // an assembly of that simple name is already loaded
};

class HotUpdateLoadException : public System::Exception {
public:
    HotUpdateLoadException(LoadRefusal refusal, std::string message)
        : System::Exception(std::move(message)), _refusal(refusal) {}
    LoadRefusal refusal() const noexcept { return _refusal; }

private:
    LoadRefusal _refusal;
};

struct LoadedLibrary {
    std::string simpleName;
    std::string path;  // "/proc/self/fd/<fd>"
    int fd = -1;
    void* handle = nullptr;
    // The registry's assembly; null when the library registered no types.
    const System::Assembly* assembly = nullptr;
};

// The bytes of a library opened from memory: the stages before registration, apart so that
// the bench can measure them.
struct OpenedImage {
    int fd = -1;
    std::string path;
    void* handle = nullptr;
    const MrHotUpdateEntryV1* entry = nullptr;
};

class CodeLoader {
public:
    // Steps 1 to 5 above. HotUpdateLoadException names the refusal; nothing is registered
    // then. Thread-safe (loads run one at a time).
    static const LoadedLibrary& LoadAssembly(std::span<const std::uint8_t> bytes,
                                             std::span<const std::uint8_t> signature);
    static const LoadedLibrary& LoadAssembly(std::string_view bytes, std::span<const std::uint8_t> signature) {
        return LoadAssembly(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), signature);
    }

    // The trusted key as the settings give it now (empty: none).
    static std::string TrustedPublicKey();

    // Steps 2 to 4 without the signature, the name check or registration: the memfd, the
    // seal, dlopen and the entry point with its ABI tag. HotUpdateLoadException as above; on
    // a refusal after dlopen the library stays open (its constructors have run).
    static OpenedImage OpenImage(std::span<const std::uint8_t> bytes);

    // The ABI tag this process was built with.
    static MrHotUpdateAbiTag HostAbiTag();

    // The libraries loaded so far, in load order.
    static std::vector<LoadedLibrary> Loaded();
};

// Supplementary metadata for ahead-of-time compiled code. There is no interpreter here: a
// blob is checked for its header and recorded, and nothing else happens with it.
enum class HomologousImageMode { Consistent = 0, SuperSet = 1 };
enum class LoadImageErrorCode { OK = 0, BAD_IMAGE_FORMAT = 1, UNSUPPORTED_MODE = 2 };

// "MRAOTMD1", then the metadata.
inline constexpr std::string_view SupplementaryMetadataMagic = "MRAOTMD1";

LoadImageErrorCode LoadSupplementaryMetadata(std::span<const std::uint8_t> bytes, HomologousImageMode mode);

struct MetadataRecord {
    std::vector<std::uint8_t> bytes;
    HomologousImageMode mode;
};
// The blobs recorded so far, in order.
std::vector<MetadataRecord> LoadedSupplementaryMetadata();
// Forgets the recorded blobs (libraries cannot be forgotten).
void ResetSupplementaryMetadataForTests();

} // namespace Engine::HotUpdate
