#pragma once
// How game code talks to the game server: connect, one-way messages, pings, requests matched
// to their replies, and every raw frame to a handler of its own. Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <google/protobuf/message.h>

#include "core/Modules/IModule.h"
#include "net/NetworkMessageHead.h"
#include "runtime/Task.h"

namespace ModuleRuntime::Net {

class IServerModule : public virtual Modules::IModule {
public:
    using Headers = std::map<std::string, std::string>;
    using MessagePtr = std::shared_ptr<const google::protobuf::Message>;
    using RawMessagePtr = std::shared_ptr<const RawMessage>;
    using RequestResult = std::pair<std::shared_ptr<google::protobuf::Message>, bool>;
    using MessageHandler = std::function<void(const Bytes&)>;

    ~IServerModule() override = default;

    virtual bool IsConnecting() const = 0;
    // True while the request layer is running.
    virtual bool IsNetworkNormal() const = 0;
    // The server handle's; 0 without one.
    virtual float PingTime() const = 0;
    // Nothing records an address: always null.
    virtual const std::optional<std::string>& LastServerAddress() const = 0;
    virtual System::Threading::Tasks::Task<bool> ConnectAsync(std::string serverAddress, std::optional<Headers> header,
                                                              int timeoutMilli) = 0;
    virtual void Close() = 0;
    virtual bool Send(const google::protobuf::Message& message) = 0;
    virtual bool Ping(const google::protobuf::Message& pingMessage) = 0;
    virtual const google::protobuf::Descriptor* GetMessageType(std::uint32_t command) const = 0;

    // The reply as T and whether the request ended in an error: (reply, false) on success,
    // (null, true) on an error, (null, false) when nothing came back (silenced).
    template <class T>
    System::Threading::Tasks::Task<std::pair<std::shared_ptr<T>, bool>> Request(MessagePtr message) {
        auto pending = _Request(std::move(message), ExpectedType<T>());
        RequestResult result = co_await pending;
        co_return Typed<T>(std::move(result));
    }
    template <class T>
    System::Threading::Tasks::Task<std::pair<std::shared_ptr<T>, bool>> Request(RawMessagePtr message) {
        auto pending = _Request(std::move(message), ExpectedType<T>());
        RequestResult result = co_await pending;
        co_return Typed<T>(std::move(result));
    }

    // The untyped form: the reply as it came and whether it is an error. `request_type` is the
    // only reply type accepted (null: any).
    virtual System::Threading::Tasks::Task<RequestResult> _Request(MessagePtr message,
                                                                   const google::protobuf::Descriptor* request_type) = 0;
    virtual System::Threading::Tasks::Task<RequestResult> _Request(RawMessagePtr message,
                                                                   const google::protobuf::Descriptor* request_type) = 0;

    // Lets the server handle reset, for a pause and a resume alike.
    virtual void OnApplicationPause(bool pause) = 0;
    virtual void SetGameId(const std::string& serverAddress, const std::string& gameId) = 0;
    virtual std::optional<std::string> GetGameId(const std::string& serverAddress) = 0;
    // Every raw frame (head and body) goes to `handler`; null removes it.
    virtual void RegisterMessageHandle(MessageHandler handler) = 0;

private:
    template <class T>
    static const google::protobuf::Descriptor* ExpectedType() {
        if constexpr (std::is_same_v<std::remove_cv_t<T>, google::protobuf::Message>)
            return nullptr;
        else
            return T::descriptor();
    }
    template <class T>
    static std::pair<std::shared_ptr<T>, bool> Typed(RequestResult result) {
        if (result.second) return {nullptr, true};
        return {std::dynamic_pointer_cast<T>(std::move(result.first)), false};
    }
};

} // namespace ModuleRuntime::Net
