// The sample game's "Proto" assembly: the command file and the lobby messages. Nothing of it
// registers before the loader has checked the library: both registrations wait for the entry
// point, like the library's types.
#include <google/protobuf/descriptor.h>

#include "engine/HotUpdate/HotUpdateLibrary.h"
#include "net/ProtoRegistry.h"
#include "Proto/pb_dict.pb.h"
#include "Proto/pb_lobby.pb.h"
#include "runtime/Object.h"
#include "runtime/Type.h"
#include "runtime/TypeStatics.h"

namespace PbDict {

// What the command table reads: the file descriptor that declares CMD.
class DictReflection : public System::Object {
public:
    static const google::protobuf::FileDescriptor* descriptor;
};

const google::protobuf::FileDescriptor* DictReflection::descriptor = nullptr;

} // namespace PbDict

MR_REGISTER_TYPE(PbDict::DictReflection)

namespace {

[[maybe_unused]] const bool registered = Engine::HotUpdate::Detail::Defer(+[]() -> bool {
    PbDict::DictReflection::descriptor = pb_gamedict::CMD_descriptor()->file();
    System::Reflection::detail::RegisterStaticOf<PbDict::DictReflection>("descriptor", false,
                                                                          &PbDict::DictReflection::descriptor);
    ModuleRuntime::Net::ProtoAssemblies::Register(MR_ASSEMBLY_NAME, "Proto/pb_dict.proto", {"Proto/pb_dict.proto", "Proto/pb_lobby.proto"});
    // Keeps the message file linked in.
    return pb_lobby::LoginReq::descriptor() != nullptr;
});

} // namespace
