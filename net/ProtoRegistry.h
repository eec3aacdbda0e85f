#pragma once
// Which generated protocol-buffer files each assembly (library) carries. A library hands its
// files over with one line at namespace scope:
//
//     MR_PROTO_ASSEMBLY("pb_dict.proto", "pb_dict.proto", "pb_abc.proto");
//
// The first argument names the file that declares the command enumeration (the one the
// table builder reads as PbDict.DictReflection's descriptor), or is nullptr; the rest are
// all the library's files. Files are looked up by name in the generated pool when read.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace google::protobuf {
class Descriptor;
class FileDescriptor;
} // namespace google::protobuf

namespace ModuleRuntime::Net {

struct ProtoAssembly {
    std::string name;                 // the assembly's simple name
    std::string dictFile;             // empty when the library declares no commands
    std::vector<std::string> files;
};

class ProtoAssemblies {
public:
    ProtoAssemblies() = delete;

    static void Register(const char* assembly, const char* dictFile, std::initializer_list<const char*> files);
    // In load (registration) order.
    static std::vector<ProtoAssembly> Loaded();
    // Swaps the list for tests that need another set of libraries; returns the old list.
    static std::vector<ProtoAssembly> ReplaceForTests(std::vector<ProtoAssembly> assemblies);
    // Changes whenever the list does: lets lookups cache what they found.
    static std::uint64_t Generation();

    // The descriptor of `PbDict.DictReflection.descriptor` of `assembly`; null when none.
    static const google::protobuf::FileDescriptor* DictDescriptor(const ProtoAssembly& assembly);
    // The message of `assembly` whose generated C# class name ("PbAbc.XyzReq": each package
    // segment in Pascal case, a point, the message name) is `className`; null when none.
    static const google::protobuf::Descriptor* FindClass(const ProtoAssembly& assembly, const std::string& className);
    // "pb_abc" -> "PbAbc", as the generated class namespace spells a package.
    static std::string PascalPackage(const std::string& package);
};

namespace Detail {
struct ProtoAssemblyRegistrar {
    ProtoAssemblyRegistrar(const char* assembly, const char* dictFile, std::initializer_list<const char*> files) {
        ProtoAssemblies::Register(assembly, dictFile, files);
    }
};
} // namespace Detail

} // namespace ModuleRuntime::Net

#define MR_PROTO_ASSEMBLY_CAT2(a, b) a##b
#define MR_PROTO_ASSEMBLY_CAT(a, b) MR_PROTO_ASSEMBLY_CAT2(a, b)
#define MR_PROTO_ASSEMBLY(dictFile, ...)                                                              \
    static const ::ModuleRuntime::Net::Detail::ProtoAssemblyRegistrar MR_PROTO_ASSEMBLY_CAT(          \
        mr_proto_assembly_, __LINE__)(MR_ASSEMBLY_NAME, dictFile, {__VA_ARGS__})
