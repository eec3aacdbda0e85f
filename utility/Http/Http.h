#pragma once
// Utility::Http: GET and POST for game code that never raise a request failure. Every
// failure is logged (CommonLog.Error, so also captured for crash reports); a failed request
// goes to the caller's failure callback or, without one, as a pooled HttpErrorMessageEvent
// on the event module carrying the server's JSON error message. The call then yields
// nothing (std::nullopt); a success yields the body, empty text included.
//
// Refused before sending, as failures of the call: an address that is not http or https,
// and a header whose name or value holds CR, LF or NUL (or whose name holds ':'). A request
// that receives nothing for WebRequest's stall limit (30 s) ends as a connection error.
// Log lines show the address without its query and never a header's value.
//
// Utility::Stream: RemoteDownload raises its failures; EditorDownload reads a local file,
// in the editor only.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/describe/class.hpp>

#include "core/Event/BaseEventArgs.h"
#include "engine/WebRequest.h"
#include "runtime/Task.h"
#include "utility/Json/Json.h"
#include "utility/Utility.h"

namespace ModuleRuntime {

// The JSON error body a server returns with a failed request; only `message` is read.
struct Utility::HttpErrorMsg {
    int statusCode = 0;
    std::string message;
    BOOST_DESCRIBE_CLASS(HttpErrorMsg, (), (statusCode, message), (), ())
};

class Utility::Http {
public:
    Http() = delete;

    using Headers = Engine::WebHeaders;  // in the order they are set
    using FailureCallback = std::function<void(const Engine::WebRequestException&)>;
    template <class T>
    using Task = System::Threading::Tasks::Task<T>;

    // Fired when a request fails and the caller gave no callback. Keeps its last message
    // until the next fire overwrites it.
    class HttpErrorMessageEvent : public Event::BaseEventArgs<HttpErrorMessageEvent> {
    public:
        std::string message;
    };

    static Task<std::optional<std::string>> Get(std::string address, Headers headers = {},
                                                FailureCallback callback = nullptr);

    // Without a body: no body and no content type are sent.
    static Task<std::optional<std::string>> Post(std::string address, Headers headers = {},
                                                 FailureCallback callback = nullptr) {
        return PostCore(std::move(address), std::move(headers), nullptr, std::move(callback));
    }
    // The body's Utility::Json text as UTF-8, with "Content-Type: application/json" over any
    // content type the headers give. A JSON failure is logged and yields nothing.
    template <class TBody>
    static Task<std::optional<std::string>> Post(std::string address, Headers headers, const TBody& body,
                                                 FailureCallback callback = nullptr) {
        return PostCore(std::move(address), std::move(headers),
                        [body]() { return Utility::Json::ToJson(body); }, std::move(callback));
    }

private:
    static Task<std::optional<std::string>> PostCore(std::string address, Headers headers,
                                                     std::function<std::string()> bodyJson,
                                                     FailureCallback callback);
};

namespace HttpDetail {
// The event a failed request's body makes, or null: a blank body, one that is not an error
// record (logged), or (requireMessage) an empty message make none.
std::shared_ptr<Utility::Http::HttpErrorMessageEvent> MakeErrorEvent(const std::string& body, bool requireMessage);
} // namespace HttpDetail

class Utility::Stream {
public:
    Stream() = delete;

    // The body of a GET; a failed request raises (Engine::WebRequestException, or
    // System::Exception with the request's error text).
    static System::Threading::Tasks::Task<std::string> RemoteDownload(std::string address);
    // The whole file as text; outside the editor raises at once without touching the file.
    static System::Threading::Tasks::Task<std::string> EditorDownload(std::string path);
};

} // namespace ModuleRuntime
