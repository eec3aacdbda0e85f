/*
 * Maps command numbers to protobuf message types and back, and turns messages into bytes and bytes
 * into messages. The tables come from the values of the CMD enum, matched by name to generated
 * classes, and are built at the first lookup, which can therefore throw if the build fails.
 * Receiving goes from command to type to a new, empty message into which the body is merged;
 * sending looks up the command by type. An unknown command or type is logged and answered with
 * null or 0.
 */
#include "net/Proto.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>

#include <cstring>

#include "core/Log/CommonLog.h"
#include "net/NetLog.h"
#include "net/ProtoRegistry.h"
#include "runtime/Exception.h"
#include "runtime/Format.h"

namespace ModuleRuntime {

using Log::CommonLog;

namespace {

struct Tables {
    Utility::Proto::Type2CommandDict type2Command;
    Utility::Proto::Command2TypeDict command2Type;
    Utility::Proto::Cls2CommandDict cls2Command;
    // One pass fills all three maps, so they come from the same set of enum values.
    Tables() { Utility::Proto::GenerateProtoMappingDict(type2Command, command2Type, cls2Command); }
};

// Built once; a failed build throws and is tried again at the next use.
const Tables& StaticTables() {
    static const Tables tables;
    return tables;
}

// Keeps empty parts, so "pb__X" gives "pb", "" and "X". The result has at least one part, even for
// an empty string.
std::vector<std::string> Split(const std::string& s) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = s.find('_', start);
        if (at == std::string::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

// Joins the parts from `from` up to but not including `to`; an empty range gives an empty string,
// as for a name with only two parts.
std::string Join(const std::vector<std::string>& parts, std::size_t from, std::size_t to, const char* sep) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) out += sep;
        out += parts[i];
    }
    return out;
}

} // namespace

// Clears the outputs first, so a throw below leaves them empty. A value without a matching class
// is logged and skipped, and the rest are still mapped.
void Utility::Proto::GenerateProtoMappingDict(Type2CommandDict& type2Command, Command2TypeDict& command2Type,
                                              Cls2CommandDict& cls2Command) {
    type2Command.clear();
    command2Type.clear();
    cls2Command.clear();

    auto assemblies = Net::ProtoAssemblies::Loaded();
    const Net::ProtoAssembly* proto = nullptr;
    for (const auto& a : assemblies)
        if (a.name == "Proto") {
            proto = &a;
            break;
        }
    if (!proto) throw System::InvalidOperationException("Cannot find assembly for Proto.");
    const auto* file = Net::ProtoAssemblies::DictDescriptor(*proto);
    if (!file) throw System::NullReferenceException();

    for (int e = 0; e < file->enum_type_count(); ++e) {
        const auto* cmd = file->enum_type(e);
        if (cmd->name() != "CMD") continue;
        for (int v = 0; v < cmd->value_count(); ++v) {
            const std::string& n = cmd->value(v)->name();
            auto k = static_cast<std::uint32_t>(cmd->value(v)->number());
            // The prefix contains an underscore, so Split returns at least two parts and parts[1]
            // below exists.
            if (n.rfind("pb_", 0) != 0) continue;
            auto parts = Split(n);
            // Left out on purpose without an error line: pb_foo_S2S_Bar gets no entry in any
            // table.
            if (parts.size() >= 3 && parts[2] == "S2S") continue;
            std::string className, msgName;
            // A part that is empty cannot be capitalised: such a value gets an empty class
            // part and so is reported missing like any other unknown class.
            bool emptyHead = parts[0].empty() || parts[1].empty();
            std::string cls0 = parts[0], cls1 = parts[1];
            if (!cls0.empty()) cls0[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(cls0[0])));
            if (!cls1.empty()) cls1[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(cls1[0])));
            // For pb_foo_Bar_Baz the class name is "PbFoo.Bar_Baz" and the message name
            // "pb_foo.Bar_Baz". Only the first two parts form the package; later underscores
            // belong to the message's own name.
            className = cls0 + cls1 + "." + Join(parts, 2, parts.size(), "_");
            msgName = parts[0] + "_" + parts[1] + "." + Join(parts, 2, parts.size(), "_");
            const google::protobuf::Descriptor* type = emptyHead ? nullptr : Net::ProtoAssemblies::FindClass(*proto, className);
            if (!type) {
                CommonLog::Error(System::String::Format("RPC cmdID {0} className {1} msgName {2} not exists please check proto",
                                                        k, className, msgName));
                continue;
            }
            // Reached only with a type found, so no table holds a null type. If a type or number
            // occurs twice, the later enum value overwrites the earlier one.
            cls2Command[type] = k;
            command2Type[k] = type;
            type2Command[msgName] = k;
        }
    }
}

// These references point into a static object, so they stay valid until the program exits and may
// be held by long-lived users.
const Utility::Proto::Type2CommandDict& Utility::Proto::_type2CommandDict() { return StaticTables().type2Command; }
const Utility::Proto::Command2TypeDict& Utility::Proto::_command2TypeDict() { return StaticTables().command2Type; }
const Utility::Proto::Cls2CommandDict& Utility::Proto::_cls2CommandDict() { return StaticTables().cls2Command; }

std::shared_ptr<google::protobuf::Message> Utility::Proto::NewMessage(MessageType type) {
    if (!type) throw System::ArgumentNullException("type");
    // The prototype belongs to the factory and is not to be changed or freed; New makes a separate
    // object, which the shared pointer owns.
    const auto* prototype = google::protobuf::MessageFactory::generated_factory()->GetPrototype(type);
    if (!prototype) throw System::InvalidOperationException("No generated class for " + type->full_name());
    return std::shared_ptr<google::protobuf::Message>(prototype->New());
}

bool Utility::Proto::MergeBytes(google::protobuf::Message& message, const std::uint8_t* data, std::size_t length) {
    google::protobuf::io::CodedInputStream input(data, static_cast<int>(length));
    // The second test catches input on which parsing stopped early, such as at a stray end-group
    // tag, which the merge alone would accept. Fields already set in the message are kept unless
    // the data replaces them.
    return message.MergeFromCodedStream(&input) && input.ConsumedEntireMessage();
}

std::string Utility::Proto::TypeName(MessageType type) {
    // Lets error lines call this before a type is known.
    if (!type) return {};
    return Net::ProtoAssemblies::PascalPackage(type->file()->package()) + "." + type->name();
}

// Takes a body without its head, so Raw stays null in the result. Exceptions do not leave this
// method: a parse failure, and also a failed table build, is logged and gives null.
std::shared_ptr<Net::ProtobufMessage> Utility::Proto::DeSerializeDataBuffer(std::uint32_t command, const Net::Bytes& data) {
    MessageType type = nullptr;
    try {
        auto& table = _command2TypeDict();
        auto it = table.find(command);
        if (it == table.end()) {
            CommonLog::Error(System::String::Format("NetWork Receiving command not defined cmd {0}", command));
            return nullptr;
        }
        type = it->second;
        auto message = NewMessage(type);
        if (!MergeBytes(*message, data.data(), data.size()))
            throw System::Exception("Failed to parse " + type->full_name());
        auto out = std::make_shared<Net::ProtobufMessage>();
        out->PB = std::move(message);
        return out;
    } catch (const std::exception& e) {
        CommonLog::Error(System::String::Format("Network Receiving Exception {0} receive data : {1} commandType : {2}",
                                                std::string(e.what()), Net::NetLog::DescribeBytes(data.data(), data.size()),
                                                TypeName(type)));
        return nullptr;
    }
}

Net::Bytes Utility::Proto::SerializeRaw(const Net::ProtobufMessage& pMsg) {
    if (!pMsg.PB) throw System::ArgumentNullException("pMsg.PB");
    std::string body = pMsg.PB->SerializeAsString();
    Net::NetworkMessageHead head;
    // Without a source frame the flag, command and param stay 0.
    if (pMsg.Raw) {
        head.flag = pMsg.Raw->flag;
        head.command = pMsg.Raw->command;
        head.param = pMsg.Raw->param;
    }
    // Taken from the body just serialized, not from Raw, since the message may have changed since
    // it was received. A 5-byte body gives 18 bytes of output.
    head.bodyLength = static_cast<std::uint32_t>(body.size());
    Net::Bytes out(MessageHeadLength + body.size());
    head.Encode(out.data());
    std::memcpy(out.data() + MessageHeadLength, body.data(), body.size());
    return out;
}

// Returns 0 for a type not in the table, including null, so callers must treat 0 as not found.
std::uint32_t Utility::Proto::GetCmd(MessageType msgType) {
    auto& table = _cls2CommandDict();
    auto it = table.find(msgType);
    if (it == table.end()) {
        CommonLog::Error(System::String::Format("command not defined by type {0}", TypeName(msgType)));
        return 0;
    }
    return it->second;
}

// Null means not found; the error line has then already been written.
Utility::Proto::MessageType Utility::Proto::GetMessageType(std::uint32_t command) {
    auto& table = _command2TypeDict();
    auto it = table.find(command);
    if (it == table.end()) {
        CommonLog::Error(System::String::Format("NetWork Receiving command not defined cmd {0}", command));
        return nullptr;
    }
    return it->second;
}

} // namespace ModuleRuntime
