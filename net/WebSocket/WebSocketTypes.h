/*
 * Defines what the game-server socket client and its listeners share: state and close-code enums
 * open to Boost.Describe, delegate types for the notifications, an exception family, the client's
 * interface and the listener list behind each notification. The list is copy-on-write: Add and
 * Remove build a changed copy and publish it by compare-and-swap, while Raise walks the snapshot
 * it loaded. A handler may therefore change the listeners during a raise, and the change shows in
 * raises that start afterwards.
 */
#pragma once
// States, close codes, notifications and errors of the game-server WebSocket client.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/describe/enum.hpp>

#include "runtime/Delegate.h"
#include "runtime/Exception.h"

namespace WebSocket {

enum class WebSocketState : std::int32_t { Connecting = 0, Open = 1, Closing = 2, Closed = 3 };
// Reflection sees just the enumerators named here, so a value added to the enum must be added to
// this list as well.
BOOST_DESCRIBE_ENUM(WebSocketState, Connecting, Open, Closing, Closed)

enum class WebSocketCloseCode : std::int32_t {
    NotSet = 0,
    Normal = 1000,
    Away = 1001,
    ProtocolError = 1002,
    UnsupportedData = 1003,
    Undefined = 1004,
    // The WebSocket protocol reserves this code, 1006 and 1015 for local reporting; an endpoint
    // must not put them in a close frame.
    NoStatus = 1005,
    Abnormal = 1006,
    InvalidData = 1007,
    PolicyViolation = 1008,
    TooBig = 1009,
    MandatoryExtension = 1010,
    ServerError = 1011,
    TlsHandshakeFailure = 1015,
    ConnectServerError = 1016,
};
BOOST_DESCRIBE_ENUM(WebSocketCloseCode, NotSet, Normal, Away, ProtocolError, UnsupportedData, Undefined, NoStatus,
                    Abnormal, InvalidData, PolicyViolation, TooBig, MandatoryExtension, ServerError,
                    TlsHandshakeFailure, ConnectServerError)

using Bytes = std::vector<std::uint8_t>;

using WebSocketOpenEventHandler = System::Delegate<void()>;
using WebSocketMessageEventHandler = System::Delegate<void(const Bytes& data)>;
using WebSocketErrorEventHandler = System::Delegate<void(const std::string& errorMsg)>;
using WebSocketCloseEventHandler = System::Delegate<void(WebSocketCloseCode closeCode)>;

// Base of the exceptions declared below, so one catch of this type covers them too.
MR_DECLARE_EXCEPTION(WebSocketException, System::Exception, "Exception of type 'WebSocket.WebSocketException' was thrown.");
MR_DECLARE_EXCEPTION(WebSocketUnexpectedException, WebSocketException,
                     "Exception of type 'WebSocket.WebSocketUnexpectedException' was thrown.");
MR_DECLARE_EXCEPTION(WebSocketInvalidArgumentException, WebSocketException,
                     "Exception of type 'WebSocket.WebSocketInvalidArgumentException' was thrown.");
MR_DECLARE_EXCEPTION(WebSocketInvalidStateException, WebSocketException,
                     "Exception of type 'WebSocket.WebSocketInvalidStateException' was thrown.");

// A listener list that any thread may change: each change swaps in a new list, so a raise
// walks the list as it was when it began.
template <class Handler>
class WebSocketEvent {
public:
    using List = std::vector<Handler>;

    // A failed exchange reloads current with the list another thread published, and the copy is
    // rebuilt from that, so no concurrent change is lost. Adding an equal handler twice makes it
    // run twice per raise.
    void Add(const Handler& handler) {
        auto current = _list.load();
        for (;;) {
            auto next = std::make_shared<List>(current ? *current : List{});
            next->push_back(handler);
            if (_list.compare_exchange_weak(current, std::shared_ptr<const List>(std::move(next)))) return;
        }
    }
    // Removes the last equal handler.
    void Remove(const Handler& handler) {
        auto current = _list.load();
        for (;;) {
            if (!current) return;
            auto next = std::make_shared<List>(*current);
            bool found = false;
            for (auto it = next->rbegin(); it != next->rend(); ++it)
                if (*it == handler) {
                    // A reverse iterator's base() lies one past its element, hence the step before
                    // converting. Removing A from [A, B, A] erases index 2 and leaves [A, B].
                    next->erase(std::next(it).base());
                    found = true;
                    break;
                }
            if (!found) return;
            if (_list.compare_exchange_weak(current, std::shared_ptr<const List>(std::move(next)))) return;
        }
    }
    // Null until the first Add; removing the last handler leaves an empty list instead.
    std::shared_ptr<const List> Snapshot() const { return _list.load(); }

    template <class... A>
    void Raise(A&&... args) const {
        auto list = Snapshot();
        if (!list) return;
        // The arguments are passed as lvalues, not forwarded, so that one handler cannot leave a
        // moved-from value to the next. A handler that throws ends the raise, and those after it
        // are not called.
        for (const auto& h : *list) h(args...);
    }

private:
    std::atomic<std::shared_ptr<const List>> _list;
};

class IWebSocket {
public:
    virtual ~IWebSocket() = default;

    virtual WebSocketState State() const = 0;
    virtual void add_OnOpen(const WebSocketOpenEventHandler& handler) = 0;
    virtual void remove_OnOpen(const WebSocketOpenEventHandler& handler) = 0;
    virtual void add_OnMessage(const WebSocketMessageEventHandler& handler) = 0;
    virtual void remove_OnMessage(const WebSocketMessageEventHandler& handler) = 0;
    virtual void add_OnError(const WebSocketErrorEventHandler& handler) = 0;
    virtual void remove_OnError(const WebSocketErrorEventHandler& handler) = 0;
    virtual void add_OnClose(const WebSocketCloseEventHandler& handler) = 0;
    virtual void remove_OnClose(const WebSocketCloseEventHandler& handler) = 0;
};

struct WebSocketHelpers {
    WebSocketHelpers() = delete;
    // The enumeration's value for `closeCode`; Undefined when it defines none.
    static WebSocketCloseCode ParseCloseCodeEnum(int closeCode);
    static std::exception_ptr GetErrorMessageFromCode(int errorCode, std::exception_ptr inner);
};

} // namespace WebSocket
