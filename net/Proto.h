#pragma once
// Utility::Proto: the command table between command numbers, message names and message
// types, built from the "Proto" assembly's command enumeration on first use.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include <google/protobuf/message.h>

#include "net/NetworkMessageHead.h"
#include "runtime/Exception.h"
#include "utility/Utility.h"

namespace ModuleRuntime {

class Utility::Proto {
public:
    Proto() = delete;

    using MessageType = const google::protobuf::Descriptor*;
    using Type2CommandDict = std::unordered_map<std::string, std::uint32_t>;
    using Command2TypeDict = std::unordered_map<std::uint32_t, MessageType>;
    using Cls2CommandDict = std::unordered_map<MessageType, std::uint32_t>;

    static constexpr int MessageHeadLength = 13;

    // Clears and fills the three maps from the first loaded assembly named "Proto".
    static void GenerateProtoMappingDict(Type2CommandDict& type2Command, Command2TypeDict& command2Type,
                                         Cls2CommandDict& cls2Command);

    // Null (with an error line) for an unknown command or a body that does not parse.
    static std::shared_ptr<Net::ProtobufMessage> DeSerializeDataBuffer(std::uint32_t command, const Net::Bytes& data);
    template <class T>
    static std::shared_ptr<Net::ProtobufMessage> DeSerializeDataBuffer(const Net::Bytes& data) {
        auto message = std::make_shared<T>();
        if (!message->ParseFromArray(data.data(), static_cast<int>(data.size())))
            throw System::Exception("Failed to parse " + T::descriptor()->full_name());
        auto out = std::make_shared<Net::ProtobufMessage>();
        out->PB = std::move(message);
        return out;
    }
    // Head (from Raw's flag, command and param) followed by PB's encoding.
    static Net::Bytes SerializeRaw(const Net::ProtobufMessage& pMsg);
    // 0, with an error line, when the type is not in the table.
    static std::uint32_t GetCmd(MessageType msgType);
    // Null, with an error line, when the command is not in the table.
    static MessageType GetMessageType(std::uint32_t command);

    // Merges `length` bytes into `message`; false when they do not parse.
    static bool MergeBytes(google::protobuf::Message& message, const std::uint8_t* data, std::size_t length);
    // A new, empty message of `type`.
    static std::shared_ptr<google::protobuf::Message> NewMessage(MessageType type);
    // The generated class name of `type` as logs show it ("PbAbc.XyzReq"); empty for null.
    static std::string TypeName(MessageType type);

    // The tables built at first use (throws InvalidOperationException while "Proto" is missing).
    static const Type2CommandDict& _type2CommandDict();
    static const Command2TypeDict& _command2TypeDict();
    static const Cls2CommandDict& _cls2CommandDict();
};

} // namespace ModuleRuntime
