#pragma once
// Utility::BatchProtocol: several protocol-buffer messages of mixed types in one byte array.
// Each entry carries its type's short name, so the reader needs no command table:
//
//     count (i32 LE), then count times: nameLength (i32 LE), name (UTF-8),
//                                       bodyLength (i32 LE), body (the message's encoding)

#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/message.h>

#include "net/NetworkMessageHead.h"
#include "utility/Utility.h"

namespace ModuleRuntime {

class Utility::BatchProtocol {
public:
    BatchProtocol() = delete;

    using MessagePtr = std::shared_ptr<google::protobuf::Message>;
    using MessageType = const google::protobuf::Descriptor*;

    // Throws for a null entry or a message that cannot be encoded.
    static Net::Bytes SerializeBatchMessages(const std::vector<MessagePtr>& messages);
    // The messages read before any fault; an unknown type skips its entry with an error line.
    static std::vector<MessagePtr> DeserializeBatchMessages(const Net::Bytes& data);
    // By full class name ("PbAbc.XyzReq"), else by short name, first match in assembly load
    // order and then in each assembly's file and message order; null when none.
    static MessageType GetMessageTypeByName(const std::string& typeName);
    // Builds the container and drops it: the operation message is not defined yet.
    static MessagePtr CreateAIGuideBatchOperationsMessage(const std::vector<MessagePtr>& messages,
                                                          const MessagePtr& identityPayload);
};

} // namespace ModuleRuntime
