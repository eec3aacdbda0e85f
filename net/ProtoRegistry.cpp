/*
 * Keeps a mutex-guarded list of the protobuf files that each library registered and resolves class
 * names to descriptors through it. Registration stores only names; the descriptor lookups ask
 * protobuf's generated pool at the time of the call. Loaded hands out a copy, so callers walk it
 * without the lock, and both ways of changing the list raise a generation counter that caches can
 * compare.
 */
#include "net/ProtoRegistry.h"

#include <google/protobuf/descriptor.h>

#include <cctype>
#include <mutex>

namespace ModuleRuntime::Net {

namespace {
struct Registry {
    std::mutex mutex;
    std::vector<ProtoAssembly> assemblies;
    std::uint64_t generation = 0;
};
Registry& Get() {
    // Built on first use, because registrars run during static initialization, whose order across
    // source files is not fixed.
    static Registry registry;
    return registry;
}
} // namespace

void ProtoAssemblies::Register(const char* assembly, const char* dictFile, std::initializer_list<const char*> files) {
    ProtoAssembly entry;
    entry.name = assembly ? assembly : "";
    entry.dictFile = dictFile ? dictFile : "";
    for (const char* f : files)
        if (f) entry.files.emplace_back(f);
    auto& r = Get();
    std::lock_guard lock(r.mutex);
    r.assemblies.push_back(std::move(entry));
    ++r.generation;
}

std::uint64_t ProtoAssemblies::Generation() {
    auto& r = Get();
    std::lock_guard lock(r.mutex);
    return r.generation;
}

std::vector<ProtoAssembly> ProtoAssemblies::Loaded() {
    auto& r = Get();
    std::lock_guard lock(r.mutex);
    return r.assemblies;
}

std::vector<ProtoAssembly> ProtoAssemblies::ReplaceForTests(std::vector<ProtoAssembly> assemblies) {
    auto& r = Get();
    std::lock_guard lock(r.mutex);
    // After the swap the parameter holds the old list, which is what gets returned.
    r.assemblies.swap(assemblies);
    ++r.generation;
    return assemblies;
}

const google::protobuf::FileDescriptor* ProtoAssemblies::DictDescriptor(const ProtoAssembly& assembly) {
    if (assembly.dictFile.empty()) return nullptr;
    return google::protobuf::DescriptorPool::generated_pool()->FindFileByName(assembly.dictFile);
}

std::string ProtoAssemblies::PascalPackage(const std::string& package) {
    std::string out;
    bool upper = true;
    // An underscore is dropped and a point kept, and both raise the next character:
    // "game_v2.login" becomes "GameV2.Login".
    for (char c : package) {
        if (c == '_') {
            upper = true;
            continue;
        }
        if (c == '.') {
            out += '.';
            upper = true;
            continue;
        }
        out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return out;
}

const google::protobuf::Descriptor* ProtoAssemblies::FindClass(const ProtoAssembly& assembly, const std::string& className) {
    auto* pool = google::protobuf::DescriptorPool::generated_pool();
    for (const auto& name : assembly.files) {
        const auto* file = pool->FindFileByName(name);
        if (!file) continue;
        std::string prefix = file->package().empty() ? std::string() : PascalPackage(file->package()) + ".";
        // An empty package gives an empty prefix, which passes, so the bare message name is
        // compared.
        if (className.compare(0, prefix.size(), prefix) != 0) continue;
        for (int i = 0; i < file->message_type_count(); ++i) {
            const auto* message = file->message_type(i);
            if (prefix + message->name() == className) return message;
        }
    }
    return nullptr;
}

} // namespace ModuleRuntime::Net
