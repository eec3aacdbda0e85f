/*
 * Collects stream bytes and cuts them into frames, and writes frames to a plain socket. Push
 * appends after _tail, and ParseData then works on the front of the array in two states, head and
 * body, so a frame may arrive in any number of pieces. Call ParseData until it returns null, since
 * one Push can complete several frames. A bad length or a failed decompression leaves the buffer
 * in an error state that further ParseData calls do not leave.
 */
#include "net/NetworkBuffer.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "core/Log/CommonLog.h"
#include "net/Gzip.h"
#include "runtime/Exception.h"
#include "runtime/Format.h"

namespace ModuleRuntime::Net {

using Log::CommonLog;

// The vector's size is the room available; _tail says how many bytes are actually held.
NetworkBuffer::NetworkBuffer() : _buffer(4096) {}

void NetworkBuffer::Push(const std::uint8_t* data, int length) {
    if (length < 0) throw System::ArgumentOutOfRangeException("length");
    if (length == 0) return;
    // With 4000 bytes held, pushing 200 needs 4200, more than the initial 4096, so the array grows
    // to 5250. The spare quarter saves a reallocation on each small push.
    std::size_t need = static_cast<std::size_t>(_tail) + static_cast<std::size_t>(length);
    if (_buffer.size() < need) {
        std::vector<std::uint8_t> grown(static_cast<std::size_t>(static_cast<float>(need) * 1.25f));
        std::memcpy(grown.data(), _buffer.data(), _buffer.size());
        _buffer.swap(grown);
    }
    std::memcpy(_buffer.data() + _tail, data, static_cast<std::size_t>(length));
    _tail += length;
}

void NetworkBuffer::Fail(const std::string& text) {
    // Set before the throw, so that a caller who catches it and calls ParseData again gets another
    // exception, not a misread frame.
    _state = State_ReceiveError;
    CommonLog::Error(text);
    throw System::Exception(text);
}

std::shared_ptr<NetworkMessageStream> NetworkBuffer::ParseData() {
    if (_state == State_ReceiveHead) {
        if (_tail < MessageHeadLength) return nullptr;
        _head.Decode(_buffer.data());
        // No body state is needed: the frame is dropped at once and returned with null data,
        // whatever its flags.
        if (_head.bodyLength == 0) {
            removeData(0);
            return std::make_shared<NetworkMessageStream>(_head.flag, _head.command, _head.param, std::nullopt);
        }
        // Compared as unsigned, before the cast to int below, so a huge announced length cannot
        // turn negative. Exactly 524288 bytes are still accepted.
        if (_head.bodyLength > static_cast<std::uint32_t>(MessageMaxBodyLength))
            Fail(System::String::Format("Message ParseData error exceed MessageMaxBodyLength {0}", _head.bodyLength));
        // Remembered across calls, so that a frame waiting for its body does not have its head
        // decoded again.
        _state = State_ReceiveBody;
    }
    if (_state == State_ReceiveBody) {
        int bodyLength = static_cast<int>(_head.bodyLength);
        if (_tail < bodyLength + MessageHeadLength) return nullptr;
        const std::uint8_t* body = _buffer.data() + MessageHeadLength;
        Bytes data;
        if (NetworkMessageHead::CheckFlag(_head.flag, NetworkMessageHead::MessageFlagCompressed)) {
            std::string error;
            if (!GzipDecompress(body, static_cast<std::size_t>(bodyLength), MessageMaxBodyLength, data, error))
                Fail(System::String::Format("Message ParseData error decompress command {0} bodyLength {1}: {2}",
                                            _head.command, _head.bodyLength, error));
        } else {
            data.assign(body, body + bodyLength);
        }
        // Comes after the body has been copied out, because it moves the following bytes over it.
        removeData(bodyLength);
        return std::make_shared<NetworkMessageStream>(_head.flag, _head.command, _head.param, std::move(data));
    }
    std::string text = System::String::Format("Message ParseData error reach function end bodyLength {0} _tail {1} Length {2}",
                                              _head.bodyLength, _tail, _buffer.size());
    CommonLog::Error(text);
    throw System::Exception(text);
}

// With 50 bytes held and a body of 20, 33 are dropped and the last 17 move to the front, where the
// next head must start.
void NetworkBuffer::removeData(int bodyLength) {
    if (bodyLength < 0 || bodyLength > _tail - MessageHeadLength)
        throw System::ArgumentOutOfRangeException("bodyLength");
    int n = bodyLength + MessageHeadLength;
    int remaining = _tail - n;
    if (remaining > 0) std::memmove(_buffer.data(), _buffer.data() + n, static_cast<std::size_t>(remaining));
    _state = State_ReceiveHead;
    _tail = remaining;
}

bool NetworkBuffer::SendMessage(int socket, const NetworkMessageStream& msg) {
    std::size_t bodyLength = msg.data ? msg.data->size() : 0;
    _head.flag = msg.flag;
    _head.command = msg.command;
    _head.param = msg.param;
    _head.bodyLength = static_cast<std::uint32_t>(bodyLength);
    std::size_t frameLength = bodyLength + MessageHeadLength;
    // The old contents are discarded, not copied, as the whole frame is written anew.
    if (_buffer.size() < frameLength)
        _buffer.assign(static_cast<std::size_t>(static_cast<float>(frameLength) * 1.25f), 0);
    _head.Encode(_buffer.data());
    if (bodyLength) std::memcpy(_buffer.data() + MessageHeadLength, msg.data->data(), bodyLength);

    std::size_t sent = 0;
    // send may take only part of the frame, so the loop resumes at the first unsent byte. An
    // interrupted call is retried; any other error ends the loop, and part of the frame may then
    // already be on the wire.
    while (sent < frameLength) {
        // MSG_NOSIGNAL: a peer that went away must give an error, not SIGPIPE.
        ssize_t n = ::send(socket, _buffer.data() + sent, frameLength - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    if (sent != frameLength) {
        CommonLog::Error(System::String::Format("NetworkBuffer SendMessage sendNum {0} != data.Length {1}", sent, frameLength));
        return false;
    }
    return true;
}

} // namespace ModuleRuntime::Net
