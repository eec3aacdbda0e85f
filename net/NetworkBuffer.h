#pragma once
// Cuts a byte stream into frames. One object serves one direction: SendMessage writes its
// frame into the same array that holds received bytes.

#include <cstdint>
#include <memory>
#include <vector>

#include "net/NetworkMessageHead.h"

namespace ModuleRuntime::Net {

class NetworkBuffer {
public:
    static constexpr int MessageHeadLength = 13;
    static constexpr int MessageMaxBodyLength = 0x80000;
    static constexpr int State_ReceiveHead = 0;
    static constexpr int State_ReceiveBody = 1;
    static constexpr int State_ReceiveError = 2;

    NetworkBuffer();

    void Push(const std::uint8_t* data, int length);
    // At most one frame per call; null while the frame is incomplete. Throws
    // System::Exception once the buffer is in its error state.
    std::shared_ptr<NetworkMessageStream> ParseData();
    int GetState() const noexcept { return _state; }
    // Drops the frame of `bodyLength` body bytes at the front; refuses to drop more than held.
    void removeData(int bodyLength);
    // Writes one frame to the stream socket `socket`; true when all of it was sent.
    bool SendMessage(int socket, const NetworkMessageStream& msg);

private:
    [[noreturn]] void Fail(const std::string& text);

    std::vector<std::uint8_t> _buffer;
    int _tail = 0;
    int _state = State_ReceiveHead;
    NetworkMessageHead _head;
};

} // namespace ModuleRuntime::Net
