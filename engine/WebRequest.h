#pragma once
// The engine's web requests over libcurl. One request is one transfer on a process-wide
// curl multi handle that the player loop drives once per frame (Update), so completions
// and the awaiting code run on the main thread; connections are kept alive between
// requests to the same host.
//
// Only http and https, redirects followed (and kept to those two schemes). GetContent alone
// also takes a "file://" address or an absolute path: it reads the file (query and fragment
// ignored), finishing on the next Update with code 200, or as a connection error "Cannot
// read the file". It is for addresses the application made (the content's streaming
// tree); addresses from outside go through Get, which never reads local files. TLS always
// checks the peer and the host name against the system store, plus the one extra CA file
// named by SetExtraCaFile; there is no switch to turn the checks off.
//
// Two limits end a request as a connection error: the stall limit (nothing sent or received
// for that long, connecting included; process-wide, 30 s by default) and the request's own
// time-out (the whole request, off unless set).
//
// Texts that leave a request (its exception, its log lines) show the address without its
// user, query and fragment, and never a request header's value.
//
//     auto request = Engine::WebRequest::Get("https://example.org/a?b=c");
//     request->SetRequestHeader("Accept", "application/json");
//     co_await request->SendWebRequest();       // WebRequestException on failure
//     std::string body = request->text();

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/Exception.h"
#include "runtime/Task.h"

namespace Engine {

enum class WebRequestResult {
    InProgress = 0,
    Success = 1,
    ConnectionError = 2,      // no answer: resolve, connect, TLS, time-out, abort
    ProtocolError = 3,        // the server answered with a status of 400 or above
    DataProcessingError = 4,  // the answer could not be read (bad encoding, ...)
};

using WebHeaders = std::vector<std::pair<std::string, std::string>>;

class WebRequest;

// What awaiting a request that ended in an error raises: all of the request's outcome.
class WebRequestException : public System::Exception {
public:
    WebRequestException(WebRequestResult result, std::string error, long responseCode, WebHeaders responseHeaders,
                        std::string text, std::string method, std::string safeUrl);

    WebRequestResult result() const noexcept { return _result; }
    const std::string& error() const noexcept { return _error; }
    long responseCode() const noexcept { return _responseCode; }
    const WebHeaders& responseHeaders() const noexcept { return _responseHeaders; }
    // The response body as text (empty without one).
    const std::string& text() const noexcept { return _text; }
    const std::string& method() const noexcept { return _method; }
    // The address without user, query and fragment.
    const std::string& url() const noexcept { return _url; }

private:
    WebRequestResult _result;
    std::string _error;
    long _responseCode;
    WebHeaders _responseHeaders;
    std::string _text;
    std::string _method;
    std::string _url;
};

class WebRequest : public std::enable_shared_from_this<WebRequest> {
public:
    static constexpr double DefaultStallTimeoutSeconds = 30.0;

    // ArgumentException for an address that is not http:// or https://.
    static std::shared_ptr<WebRequest> Get(std::string_view url);
    static std::shared_ptr<WebRequest> Post(std::string_view url);
    static std::shared_ptr<WebRequest> Head(std::string_view url);
    // A GET that also reads file:// addresses (this machine only) and absolute paths.
    static std::shared_ptr<WebRequest> GetContent(std::string_view url);
    // Any method name of letters (GET, PUT, DELETE, ...); ArgumentException otherwise.
    static std::shared_ptr<WebRequest> Create(std::string_view method, std::string_view url);

    ~WebRequest();
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    const std::string& method() const noexcept { return _method; }
    const std::string& url() const noexcept { return _url; }

    // Before sending. ArgumentException for an empty name, a name holding ':' or any of
    // CR, LF, NUL in the name or the value (the texts name neither). Setting a name again
    // (case-insensitively) replaces its value in place.
    void SetRequestHeader(std::string_view name, std::string_view value);
    const WebHeaders& requestHeaders() const noexcept { return _requestHeaders; }
    // The raw upload body (sent as is; POST and PUT).
    void SetUploadData(std::string body);
    // Whole-request limit in seconds; 0 (the default) for none.
    void SetTimeout(int seconds);
    // Before sending: the body goes to `sink` as it arrives instead of into text(), for
    // downloads too large to hold. A sink that throws ends the request as a data processing
    // error with the exception's text; sinkError() keeps the exception itself.
    using BodySink = std::function<void(std::string_view)>;
    void SetBodySink(BodySink sink);
    std::exception_ptr sinkError() const noexcept { return _sinkError; }
    int timeout() const noexcept { return _timeoutSeconds; }

    // Starts the request; the task ends on the main thread when it is done and raises
    // WebRequestException unless it succeeded. Main thread only; once per request
    // (InvalidOperationException after).
    System::Threading::Tasks::Task<void> SendWebRequest();
    // Ends a running request as a connection error "Request aborted".
    void Abort();

    bool isDone() const noexcept { return _result != WebRequestResult::InProgress; }
    WebRequestResult result() const noexcept { return _result; }
    // Empty on success; for a protocol error "HTTP/1.1 404 Not Found".
    const std::string& error() const noexcept { return _error; }
    long responseCode() const noexcept { return _responseCode; }
    // In the order received, from the last response of a redirect chain.
    const WebHeaders& responseHeaders() const noexcept { return _responseHeaders; }
    // The first value of a header, case-insensitive; empty when absent.
    std::string GetResponseHeader(std::string_view name) const;
    const std::string& text() const noexcept { return _body; }
    // Body bytes received so far (also those handed to a sink).
    std::uint64_t downloadedBytes() const noexcept { return _received; }

    // The address without user, query and fragment: what log lines may show.
    static std::string SafeUrl(std::string_view url);
    // True for http:// and https:// addresses (scheme case-insensitive).
    static bool IsSupportedUrl(std::string_view url);
    // True for file:// addresses and absolute paths.
    static bool IsFileUrl(std::string_view url);
    // The local path a file address reads: query and fragment cut, percent-decoded; nullopt
    // for another host than this one, or a NUL.
    static std::optional<std::string> FilePathOf(std::string_view url);

    // Process-wide settings.
    static double stallTimeoutSeconds();
    static void SetStallTimeoutSeconds(double seconds);  // above 0
    static std::string extraCaFile();
    // A PEM file trusted besides the system store; empty for the system store alone.
    static void SetExtraCaFile(std::string path);

    // Requests in flight.
    static std::size_t ActiveCount();
    // Aborts every request in flight without completing them, and restores the settings.
    static void ResetForTests();

    struct Transfer;  // the curl side, in WebRequest.cpp

private:
    WebRequest(std::string method, std::string url);
    friend struct Transfer;
    friend class WebRequestDriver;
    void Finish(WebRequestResult result, std::string error);
    void SendFileRequest();

    std::string _method;
    std::string _url;
    WebHeaders _requestHeaders;
    std::string _uploadData;
    bool _hasUpload = false;
    int _timeoutSeconds = 0;
    bool _sent = false;

    WebRequestResult _result = WebRequestResult::InProgress;
    std::string _error;
    long _responseCode = 0;
    WebHeaders _responseHeaders;
    std::string _body;
    std::uint64_t _received = 0;
    BodySink _sink;
    std::exception_ptr _sinkError;

    std::unique_ptr<Transfer> _transfer;
    std::unique_ptr<System::Threading::Tasks::TaskCompletionSource<void>> _completion;
};

} // namespace Engine
