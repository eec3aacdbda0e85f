/*
 * Turns signed library bytes into a registered assembly and records what was loaded, beside a
 * separate list of metadata blobs. LoadAssembly verifies the signature before OpenImage sees the
 * bytes, because dlopen already runs the library's constructors. The duplicate check comes after
 * opening, as the name is read from the library's own entry, and registration comes last. Both
 * lists live in one static state, each under its own mutex.
 */
#include "engine/HotUpdate/CodeLoader.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>

#include "engine/Debug.h"
#include "engine/HotUpdate/Signature.h"

namespace Engine::HotUpdate {

namespace {

#if defined(__x86_64__)
// The value CheckElf demands in e_machine; any target other than these two stops the build.
constexpr Elf64_Half HostMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr Elf64_Half HostMachine = EM_AARCH64;
#else
#error "no ELF machine known for this target"
#endif

// Two mutexes, so that recording metadata does not wait for a library load, which holds its lock
// through dlopen and registration.
struct LoaderState {
    std::mutex lock;
    std::deque<LoadedLibrary> loaded;  // a deque: references handed out stay valid
    std::mutex metadataLock;
    std::vector<MetadataRecord> metadata;
};

LoaderState& State() {
    // Never destroyed: the libraries it lists are never closed either.
    static auto* state = new LoaderState();
    return *state;
}

[[noreturn]] void Refuse(LoadRefusal refusal, std::string message) {
    throw HotUpdateLoadException(refusal, std::move(message));
}

// Looks at the header alone and leaves the rest to dlopen. The size test keeps the copy in range:
// the header takes 64 bytes, so 63 are refused. Copying it out also means the span needs no
// particular alignment.
void CheckElf(std::span<const std::uint8_t> bytes) {
    Elf64_Ehdr header;
    if (bytes.size() < sizeof header) Refuse(LoadRefusal::NotASharedLibrary, "The bytes are not an ELF shared library.");
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        Refuse(LoadRefusal::NotASharedLibrary, "The bytes are not an ELF shared library.");
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_machine != HostMachine)
        Refuse(LoadRefusal::NotASharedLibrary, "The library is built for another machine.");
    if (header.e_type != ET_DYN) Refuse(LoadRefusal::NotASharedLibrary, "The ELF file is not a shared library.");
}

// The texts may come from a library's tag, and a std::string must not be built from null.
std::string Text(const char* text) { return text ? text : "(null)"; }

std::string TagText(const MrHotUpdateAbiTag& tag) {
    return "[" + Text(tag.frameworkVersion) + " | " + Text(tag.compiler) + " | " + Text(tag.libraryAbi) + "]";
}

// Compares characters, since host and library each hold their own literals. Null matches nothing,
// not even another null.
bool SameText(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

std::string DlError(const char* what) {
    // Read once and kept, because dlerror clears the message it returns.
    const char* error = dlerror();
    return std::string(what) + ": " + (error ? error : "unknown error");
}

} // namespace

MrHotUpdateAbiTag CodeLoader::HostAbiTag() {
    return {MR_HOT_UPDATE_FRAMEWORK_VERSION, MR_HOT_UPDATE_COMPILER, MR_HOT_UPDATE_LIBRARY_ABI};
}

// A missing settings asset gives an empty text, which LoadAssembly treats as no key.
std::string CodeLoader::TrustedPublicKey() {
    auto settings = Resources::Load<HotUpdateSettings>(HotUpdateSettings::Path);
    return settings ? settings->trustedPublicKey : std::string();
}

// On success the caller receives both the descriptor and the handle open. A failure up to and
// including dlopen closes the descriptor; a later refusal leaves both open.
OpenedImage CodeLoader::OpenImage(std::span<const std::uint8_t> bytes) {
    CheckElf(bytes);
    OpenedImage image;
    image.fd = memfd_create("mr-hot-update", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (image.fd < 0) Refuse(LoadRefusal::LoadFailed, std::string("memfd_create failed: ") + std::strerror(errno));
    auto fail = [&](const std::string& message) {
        // Saved first, since close may overwrite errno.
        int error = errno;
        close(image.fd);
        Refuse(LoadRefusal::LoadFailed, message + ": " + std::strerror(error));
    };
    if (ftruncate(image.fd, static_cast<off_t>(bytes.size())) != 0) fail("ftruncate failed");
    // pwrite may take fewer bytes than asked: if 4096 of 10000 go in, the next round writes 5904
    // at offset 4096. An interrupted call is repeated, and a result of zero counts as failure so
    // the loop cannot spin.
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = pwrite(image.fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail("Writing the library failed");
        done += static_cast<std::size_t>(n);
    }
    // Has to follow the last write, which the seals would refuse. F_SEAL_SEAL fixes the set, so no
    // further seal can be added.
    if (fcntl(image.fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        fail("Sealing the library failed");

    // A memfd has no name in a directory, so dlopen reaches it through its descriptor: 7 gives
    // "/proc/self/fd/7". Keeping the descriptor open also keeps its number from being reused, so
    // no two loaded libraries share a path.
    image.path = "/proc/self/fd/" + std::to_string(image.fd);
    // Clears any older error, so that DlError reports this call's.
    dlerror();
    // RTLD_NOW makes an unresolved function fail here and not at its first call. RTLD_LOCAL keeps
    // the symbols out of other libraries' lookups, which matters as every library exports the same
    // entry name.
    image.handle = dlopen(image.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!image.handle) {
        std::string message = DlError("dlopen failed");
        close(image.fd);
        Refuse(LoadRefusal::LoadFailed, message);
    }

    // From here on the library stays open: its constructors have run and may have left
    // pointers to its code anywhere (atexit, thread keys).
    dlerror();
    void* symbol = dlsym(image.handle, MR_HOT_UPDATE_ENTRY_SYMBOL);
    if (!symbol) Refuse(LoadRefusal::NoEntryPoint, DlError("The library has no entry point " MR_HOT_UPDATE_ENTRY_SYMBOL));
    auto entryFunction = reinterpret_cast<MrHotUpdateEntryFunction>(symbol);
    image.entry = entryFunction();
    // Checked before any other field, because the struct's layout is known for version 1 only.
    if (!image.entry || image.entry->entryVersion != 1)
        Refuse(LoadRefusal::AbiMismatch, "The library's entry point is not of version 1.");
    const auto host = HostAbiTag();
    const auto& tag = image.entry->abi;
    if (!SameText(tag.frameworkVersion, host.frameworkVersion) || !SameText(tag.compiler, host.compiler) ||
        !SameText(tag.libraryAbi, host.libraryAbi)) {
        Refuse(LoadRefusal::AbiMismatch, "The library " + Text(image.entry->simpleName) + " is built for " +
                                             TagText(tag) + ", not for " + TagText(host) + ".");
    }
    // LoadAssembly relies on this when it copies the name and calls registerTypes without testing
    // either.
    if (!image.entry->simpleName || !*image.entry->simpleName || !image.entry->registerTypes)
        Refuse(LoadRefusal::AbiMismatch, "The library's entry point gives no name or register function.");
    return image;
}

const LoadedLibrary& CodeLoader::LoadAssembly(std::span<const std::uint8_t> bytes,
                                              std::span<const std::uint8_t> signature) {
    auto& state = State();
    // Held to the end, so no other load can take the name between the check and the push. The
    // mutex is not recursive: registerTypes must not call LoadAssembly or Loaded.
    std::lock_guard guard(state.lock);

    const std::string key = TrustedPublicKey();
    if (key.empty()) Refuse(LoadRefusal::NoTrustedKey, "No trusted public key is set: hot-update code is not loaded.");
    if (signature.empty()) Refuse(LoadRefusal::MissingSignature, "The library has no signature.");
    bool verified = false;
    // A key that cannot be read arrives as ArgumentException, a signature that does not match as
    // false; the two become different refusals.
    try {
        verified = Signature::Verify(bytes, signature, key);
    } catch (const System::ArgumentException&) {
        Refuse(LoadRefusal::BadTrustedKey, "The trusted public key cannot be read as an Ed25519 key.");
    }
    if (!verified) Refuse(LoadRefusal::BadSignature, "The library's signature does not verify with the trusted key.");

    OpenedImage image = OpenImage(bytes);
    const std::string name = image.entry->simpleName;
    // Both lookups are needed: this list knows libraries that registered no types, and the
    // registry knows assemblies that did not come through this loader.
    for (const auto& library : state.loaded)
        if (library.simpleName == name) Refuse(LoadRefusal::DuplicateName, "An assembly named " + name + " is already loaded.");
    if (System::Assembly::Find(name)) Refuse(LoadRefusal::DuplicateName, "An assembly named " + name + " is already loaded.");

    // Refused types do not undo the load: with 2 refused, one warning is logged and the library is
    // still listed.
    int refused = image.entry->registerTypes();
    if (refused != 0)
        Debug::LogWarning("The library " + name + " had " + std::to_string(refused) + " type(s) refused by the registry.");

    LoadedLibrary library;
    library.simpleName = name;
    library.path = image.path;
    library.fd = image.fd;
    library.handle = image.handle;
    // Looked up only after registerTypes, whose registrations are what make the assembly findable.
    library.assembly = System::Assembly::Find(name);
    state.loaded.push_back(std::move(library));
    return state.loaded.back();
}

// The copies share handles and descriptors with the loader's own records, so a caller must not
// close them.
std::vector<LoadedLibrary> CodeLoader::Loaded() {
    auto& state = State();
    std::lock_guard guard(state.lock);
    return {state.loaded.begin(), state.loaded.end()};
}

// The mode is tested first, so a bad mode with bad bytes reports UNSUPPORTED_MODE. The magic
// alone, 8 bytes, is accepted; the record keeps it in front of the data, and the same blob given
// twice is recorded twice.
LoadImageErrorCode LoadSupplementaryMetadata(std::span<const std::uint8_t> bytes, HomologousImageMode mode) {
    if (mode != HomologousImageMode::Consistent && mode != HomologousImageMode::SuperSet)
        return LoadImageErrorCode::UNSUPPORTED_MODE;
    const auto magic = SupplementaryMetadataMagic;
    if (bytes.size() < magic.size() || std::memcmp(bytes.data(), magic.data(), magic.size()) != 0)
        return LoadImageErrorCode::BAD_IMAGE_FORMAT;
    auto& state = State();
    std::lock_guard guard(state.metadataLock);
    state.metadata.push_back({std::vector<std::uint8_t>(bytes.begin(), bytes.end()), mode});
    return LoadImageErrorCode::OK;
}

std::vector<MetadataRecord> LoadedSupplementaryMetadata() {
    auto& state = State();
    std::lock_guard guard(state.metadataLock);
    return state.metadata;
}

void ResetSupplementaryMetadataForTests() {
    auto& state = State();
    std::lock_guard guard(state.metadataLock);
    state.metadata.clear();
}

} // namespace Engine::HotUpdate
