#pragma once
// One frame between the client and the game server: a 13-byte little-endian head and the
// protocol-buffer body it announces.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace google::protobuf {
class Descriptor;
class Message;
} // namespace google::protobuf

namespace ModuleRuntime::Net {

using Bytes = std::vector<std::uint8_t>;

struct NetworkMessageHead {
    static constexpr int MessageHeadLength = 13;
    static constexpr std::uint8_t MessageFlagNone = 0;
    static constexpr std::uint8_t MessageFlagHeartbeat = 1;
    static constexpr std::uint8_t MessageFlagCompressed = 2;

    std::uint32_t bodyLength = 0;
    std::uint32_t command = 0;
    std::uint8_t flag = 0;
    std::uint32_t param = 0;

    NetworkMessageHead() = default;
    NetworkMessageHead(std::uint8_t flag, std::uint32_t command, std::uint32_t param, std::uint32_t bodyLength)
        : bodyLength(bodyLength), command(command), flag(flag), param(param) {}

    // `buffer` holds at least MessageHeadLength bytes.
    void Encode(std::uint8_t* buffer) const;
    void Decode(const std::uint8_t* buffer);

    static std::uint32_t getUint(const std::uint8_t* b, int offset);
    static void setUint(std::uint8_t* b, std::uint32_t u, int offset);

    static constexpr bool CheckFlag(std::uint8_t data, std::uint8_t flag) { return (data & flag) == flag; }
    static constexpr std::uint8_t SetFlag(std::uint8_t data, std::uint8_t flag) {
        return static_cast<std::uint8_t>(data | flag);
    }
    static constexpr std::uint8_t UnsetFlag(std::uint8_t data, std::uint8_t flag) {
        return static_cast<std::uint8_t>(data & ~flag);
    }
};

// A decoded frame; `data` is empty (null) for a frame without body.
struct NetworkMessageStream {
    std::uint32_t command = 0;
    std::optional<Bytes> data;
    std::uint8_t flag = 0;
    std::uint32_t param = 0;

    NetworkMessageStream() = default;
    NetworkMessageStream(std::uint8_t flag, std::uint32_t command, std::uint32_t params, std::optional<Bytes> dataBuffer)
        : command(command), data(std::move(dataBuffer)), flag(flag), param(params) {}
};

// A received message: the parsed body and the frame it came from (null when parsed from a
// body alone).
struct ProtobufMessage {
    std::shared_ptr<google::protobuf::Message> PB;
    std::shared_ptr<NetworkMessageStream> Raw;
};

// A message whose body is already encoded: the request layer sends `data` with command `id`.
// It cannot be parsed, written or sized as a message.
class RawMessage {
public:
    std::uint32_t id = 0;
    Bytes data;
    const google::protobuf::Descriptor* Descriptor = nullptr;

    [[noreturn]] void MergeFrom(const std::uint8_t* data, std::size_t length);
    [[noreturn]] void WriteTo(Bytes& output) const;
    [[noreturn]] int CalculateSize() const;
};

} // namespace ModuleRuntime::Net
