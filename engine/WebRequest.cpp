/*
 * Runs HTTP requests over libcurl's multi interface without blocking, and serves local files
 * through the same request type. A request is made by a factory method, set up, then sent once;
 * SendWebRequest hands it to one process-wide driver, which holds it while it runs. The driver
 * sits on the player loop at Update while it has requests: curl calls back into the request's
 * Transfer, which collects headers and body, and finished or stalled transfers leave the multi
 * handle before Finish stores the result and ends the task. File requests use neither curl nor the
 * driver and reach Finish from an Update action.
 */
#include "engine/WebRequest.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "runtime/PlayerLoop.h"

namespace Engine {

namespace {

using Clock = std::chrono::steady_clock;
using System::Threading::Tasks::IPlayerLoopItem;
using System::Threading::Tasks::PlayerLoop;
using System::Threading::Tasks::PlayerLoopTiming;
using System::Threading::Tasks::TaskCompletionSource;

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string Trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return std::string(s.substr(b, e - b));
}

// call_once lets exactly one caller run curl's global set-up while others wait for it, since that
// set-up is not thread-safe in every curl build.
void EnsureCurlGlobal() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

// --- the curl side of one request -----------------------------------------------------------

struct WebRequest::Transfer {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    // curl writes into this buffer for as long as the easy handle lives, so it must stay in the
    // same object that owns the handle.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::string statusLine;
    // The moment anything last moved, be it a header, body bytes or a progress count. Pump
    // measures the stall limit from here.
    Clock::time_point lastMove;
    curl_off_t lastUp = 0, lastDown = 0;
    // Not owning: the request owns its Transfer, so the pointer holds for the Transfer's whole
    // life.
    WebRequest* owner = nullptr;

    // The easy handle goes first because it still points at the header list and the error buffer.
    // Whoever drops a Transfer takes the handle off the multi handle before that.
    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        if (headers) curl_slist_free_all(headers);
    }

    // Called by curl from inside curl_multi_perform. With a sink the bytes go there and _body
    // stays empty; the status is judged only in Complete, so a sink also receives the body of a
    // 404 answer.
    static size_t OnBody(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        WebRequest& r = *t->owner;
        t->lastMove = Clock::now();
        if (r._sink) {
            try {
                r._sink(std::string_view(data, size * count));
            } catch (...) {
                // An exception must not pass through curl's C frames. It is kept here, the error
                // return ends the transfer with CURLE_WRITE_ERROR, and Complete turns the pair
                // into a DataProcessingError.
                r._sinkError = std::current_exception();
                return CURL_WRITEFUNC_ERROR;
            }
        } else {
            r._body.append(data, size * count);
        }
        r._received += size * count;
        return size * count;
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        std::string_view line(data, size * count);
        t->lastMove = Clock::now();
        if (line.starts_with("HTTP/")) {
            // A new response of a redirect chain (or after 100 Continue): its headers only.
            t->statusLine = Trim(line);
            // Without this the headers of a redirect answer would mix with those of the final one.
            t->owner->_responseHeaders.clear();
            return size * count;
        }
        // Splits at the first colon, so a value may hold more of them: "Location: a:b" gives
        // "Location" and "a:b". The blank line that ends the headers has no colon and is skipped.
        auto colon = line.find(':');
        if (colon != std::string_view::npos && colon > 0)
            t->owner->_responseHeaders.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
        // curl takes any count other than the one it passed in as a failure, so skipped lines
        // report their full size too.
        return size * count;
    }

    static int OnProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
        auto* t = static_cast<Transfer*>(user);
        // Compares with != rather than >, so counters that start again at zero, as after a
        // redirect, also count as movement.
        if (dlnow != t->lastDown || ulnow != t->lastUp) {
            t->lastDown = dlnow;
            t->lastUp = ulnow;
            t->lastMove = Clock::now();
        }
        // Zero lets the transfer go on; anything else but curl's own continue code would abort it.
        return 0;
    }
};

// --- the process-wide driver ------------------------------------------------------------------

class WebRequestDriver final : public IPlayerLoopItem {
public:
    static WebRequestDriver& Instance() {
        static auto* driver = new WebRequestDriver();  // never destroyed: requests may outlive statics
        return *driver;
    }

    // Created on first use, and again after ResetForTests has closed it.
    CURLM* Multi() {
        if (!_multi) {
            EnsureCurlGlobal();
            _multi = curl_multi_init();
        }
        return _multi;
    }

    // The shared pointer kept here lets a caller drop its own while the transfer runs. _pumping
    // keeps the driver from being on the loop twice: a request sent from a continuation during
    // Pump finds it true and only joins _active.
    void Add(std::shared_ptr<WebRequest> request) {
        _active.push_back(std::move(request));
        if (!_pumping) {
            _pumping = true;
            PlayerLoop::Current().AddItem(PlayerLoopTiming::Update, this);
        }
    }

    // Takes the easy handle off the multi handle but does not free it, so Complete can still query
    // it. For a file request there is no transfer and no entry, and nothing happens. It may drop
    // the last reference, so callers hold their own.
    void Remove(WebRequest& request) {
        if (request._transfer && request._transfer->easy) curl_multi_remove_handle(Multi(), request._transfer->easy);
        auto it = std::find_if(_active.begin(), _active.end(), [&](const auto& r) { return r.get() == &request; });
        if (it != _active.end()) _active.erase(it);
    }

    bool MoveNext() override {
        Pump();
        // Checked after Pump, so a request added by a continuation in this very frame keeps the
        // driver on the loop. Once it has left, the next Add puts it back.
        if (_active.empty()) {
            _pumping = false;
            return false;
        }
        return true;
    }

    // Clearing the flag lets the next Add register the driver again; _active is left as it is.
    void Abandon() noexcept override { _pumping = false; }

    void Pump() {
        if (_active.empty()) return;
        int running = 0;
        curl_multi_perform(Multi(), &running);

        // Finished transfers are collected before any is completed: completing one removes its
        // handle, which invalidates the message curl returned, and its continuation may change
        // _active during the walk.
        std::vector<std::pair<std::shared_ptr<WebRequest>, CURLcode>> done;
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(Multi(), &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            for (const auto& r : _active)
                if (r->_transfer && r->_transfer->easy == msg->easy_handle) done.emplace_back(r, msg->data.result);
        }
        for (auto& [request, code] : done) Complete(*request, code);

        // The stall limit: nothing moved for that long, connecting included.
        const auto now = Clock::now();
        const auto limit = std::chrono::duration<double>(_stallSeconds);
        // Collected first for the same reason: Remove and the continuations behind Finish change
        // _active. With a limit of 5 seconds and the last movement at 10.0, the first Pump after
        // 15.0 ends the request.
        std::vector<std::shared_ptr<WebRequest>> stalled;
        for (const auto& r : _active)
            if (r->_transfer && now - r->_transfer->lastMove > limit) stalled.push_back(r);
        for (auto& r : stalled) {
            // The continuation of a request timed out just before may have aborted or reset this
            // one.
            if (r->isDone() || !r->_transfer) continue;
            Remove(*r);
            r->Finish(WebRequestResult::ConnectionError, "Request timeout");
        }
    }

    void Complete(WebRequest& request, CURLcode code) {
        // An earlier completion's continuation may have aborted or reset this one.
        if (request.isDone() || !request._transfer) return;
        // Remove drops the driver's reference, so this one keeps the request and its Transfer
        // alive to the end of the method.
        auto keep = request.shared_from_this();
        Remove(request);
        WebRequest::Transfer& t = *request._transfer;
        // Stays 0 when no response arrived, which is how the code below tells a failed connection
        // from a broken answer.
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        request._responseCode = status;
        if (code == CURLE_OK) {
            // curl reports CURLE_OK for any complete answer, so error statuses are sorted out
            // here. The error text is the status line, such as "HTTP/1.1 404 Not Found", or one
            // built from the number when none was seen.
            if (status >= 400) {
                std::string line = t.statusLine.empty() ? "HTTP/1.1 " + std::to_string(status) : t.statusLine;
                request.Finish(WebRequestResult::ProtocolError, line);
            } else {
                request.Finish(WebRequestResult::Success, {});
            }
            return;
        }
        // The buffer holds curl's detailed message when there is one; otherwise the general text
        // for the code is used.
        std::string error = t.errorBuffer[0] ? Trim(t.errorBuffer) : curl_easy_strerror(code);
        // Both conditions matter: only an exception from the sink supplies its own message. One
        // not derived from std::exception leaves curl's text in place.
        if (code == CURLE_WRITE_ERROR && request._sinkError) {
            try {
                std::rethrow_exception(request._sinkError);
            } catch (const std::exception& e) {
                error = e.what();
            } catch (...) {
            }
            request.Finish(WebRequestResult::DataProcessingError, error);
            return;
        }
        switch (code) {
        case CURLE_WRITE_ERROR:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_RECV_ERROR:
            // With a status the server had begun to answer, so the fault lies in the data. With
            // status 0 the same codes fall through to a ConnectionError.
            if (status != 0) {
                request.Finish(WebRequestResult::DataProcessingError, error);
                return;
            }
            break;
        default:
            break;
        }
        request.Finish(WebRequestResult::ConnectionError, error);
    }

    // Drops the running requests without calling Finish. Handles leave the multi handle before
    // their Transfers free them, and all of that comes before the multi handle itself is closed.
    void ResetForTests() {
        auto active = std::move(_active);
        _active.clear();
        for (auto& r : active) {
            if (r->_transfer && r->_transfer->easy) curl_multi_remove_handle(Multi(), r->_transfer->easy);
            r->_transfer.reset();
            r->_completion.reset();
        }
        // Closes the kept-alive connections too.
        if (_multi) {
            curl_multi_cleanup(_multi);
            _multi = nullptr;
        }
        _stallSeconds = WebRequest::DefaultStallTimeoutSeconds;
        std::lock_guard lock(_caMutex);
        _caFile.clear();
    }

    std::vector<std::shared_ptr<WebRequest>> _active;
    bool _pumping = false;
    double _stallSeconds = WebRequest::DefaultStallTimeoutSeconds;
    // Guards _caFile alone. The other members have no lock and belong to the thread that runs the
    // player loop.
    std::mutex _caMutex;
    std::string _caFile;

private:
    WebRequestDriver() = default;
    CURLM* _multi = nullptr;
};

// --- the exception ----------------------------------------------------------------------------

namespace {
// A 404 reads, after the method and address, "protocol error: HTTP/1.1 404 Not Found (status
// 404)". Code 0 means no response and adds no status.
std::string ExceptionText(WebRequestResult result, const std::string& error, long code, const std::string& method,
                          const std::string& safeUrl) {
    const char* kind = result == WebRequestResult::ProtocolError         ? "protocol error"
                       : result == WebRequestResult::DataProcessingError ? "data processing error"
                                                                         : "connection error";
    std::string text = method + " " + safeUrl + ": " + kind + ": " + error;
    if (code != 0) text += " (status " + std::to_string(code) + ")";
    return text;
}
} // namespace

// The base class is initialised first, so the message is built while the arguments still hold
// their text; the members move them away afterwards.
WebRequestException::WebRequestException(WebRequestResult result, std::string error, long responseCode,
                                         WebHeaders responseHeaders, std::string text, std::string method,
                                         std::string safeUrl)
    : System::Exception(ExceptionText(result, error, responseCode, method, safeUrl)),
      _result(result),
      _error(std::move(error)),
      _responseCode(responseCode),
      _responseHeaders(std::move(responseHeaders)),
      _text(std::move(text)),
      _method(std::move(method)),
      _url(std::move(safeUrl)) {}

// --- the request ------------------------------------------------------------------------------

WebRequest::WebRequest(std::string method, std::string url) : _method(std::move(method)), _url(std::move(url)) {}

// Defaulted here because Transfer is a complete type only in this file, and deleting _transfer
// needs that.
WebRequest::~WebRequest() = default;

bool WebRequest::IsSupportedUrl(std::string_view url) {
    auto colon = url.find("://");
    if (colon == std::string_view::npos) return false;
    auto scheme = url.substr(0, colon);
    if (!EqualsIgnoreCase(scheme, "http") && !EqualsIgnoreCase(scheme, "https")) return false;
    return url.size() > colon + 3;
}

bool WebRequest::IsFileUrl(std::string_view url) {
    return (!url.empty() && url.front() == '/') || (url.size() >= 7 && EqualsIgnoreCase(url.substr(0, 7), "file://"));
}

// Gives the local path, or nothing when the address names another host or no absolute path. The
// query and fragment are cut off first. A plain path starting with '/' is returned without
// percent-decoding; only the file scheme is decoded.
std::optional<std::string> WebRequest::FilePathOf(std::string_view url) {
    std::string_view path = url.substr(0, url.find_first_of("?#"));
    if (!path.empty() && path.front() == '/') return std::string(path);
    if (path.size() < 7 || !EqualsIgnoreCase(path.substr(0, 7), "file://")) return std::nullopt;
    path.remove_prefix(7);
    // Only this machine: "file:///p" or "file://localhost/p".
    if (path.size() >= 9 && EqualsIgnoreCase(path.substr(0, 9), "localhost")) path.remove_prefix(9);
    // Also catches other hosts: "localhostx/p" has lost its first nine characters and now starts
    // with 'x'.
    if (path.empty() || path.front() != '/') return std::nullopt;
    std::string decoded;
    for (std::size_t i = 0; i < path.size(); ++i) {
        // "%41" becomes 'A'. A '%' without two hexadecimal digits after it is copied as it stands.
        if (path[i] == '%' && i + 2 < path.size() && std::isxdigit(static_cast<unsigned char>(path[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(path[i + 2]))) {
            char c = static_cast<char>(std::stoi(std::string(path.substr(i + 1, 2)), nullptr, 16));
            // A zero byte would end the path early once it is passed on as a C string.
            if (c == '\0') return std::nullopt;
            decoded.push_back(c);
            i += 2;
        } else {
            decoded.push_back(path[i]);
        }
    }
    return decoded;
}

// The form used in exception texts: without query, fragment and user information, any of which may
// carry credentials.
std::string WebRequest::SafeUrl(std::string_view url) {
    auto cut = url.find_first_of("?#");
    std::string_view base = url.substr(0, cut);
    auto scheme = base.find("://");
    if (scheme != std::string_view::npos) {
        auto authorityStart = scheme + 3;
        auto authorityEnd = base.find('/', authorityStart);
        // Searches backwards from the end of the authority, so an '@' in the path is left alone,
        // and "u@v@h" is cut at the last '@' to "h".
        auto at = base.rfind('@', authorityEnd == std::string_view::npos ? base.size() : authorityEnd);
        if (at != std::string_view::npos && at >= authorityStart)
            return std::string(base.substr(0, authorityStart)) + std::string(base.substr(at + 1));
    }
    return std::string(base);
}

std::shared_ptr<WebRequest> WebRequest::Create(std::string_view method, std::string_view url) {
    if (method.empty() || !std::all_of(method.begin(), method.end(), [](char c) {
            return std::isupper(static_cast<unsigned char>(c)) != 0;
        }))
        throw System::ArgumentException("The request method must be upper-case letters.", "method");
    if (!IsSupportedUrl(url))
        throw System::ArgumentException("Only http and https addresses are supported.", "url");
    for (char c : url)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            throw System::ArgumentException("The address holds a control character.", "url");
    return std::shared_ptr<WebRequest>(new WebRequest(std::string(method), std::string(url)));
}

std::shared_ptr<WebRequest> WebRequest::Get(std::string_view url) { return Create("GET", url); }

std::shared_ptr<WebRequest> WebRequest::GetContent(std::string_view url) {
    if (!IsFileUrl(url)) return Get(url);
    if (!FilePathOf(url)) throw System::ArgumentException("A file address must name a file of this machine.", "url");
    // Calls the constructor directly because Create accepts only http and https.
    return std::shared_ptr<WebRequest>(new WebRequest("GET", std::string(url)));
}
std::shared_ptr<WebRequest> WebRequest::Post(std::string_view url) { return Create("POST", url); }
std::shared_ptr<WebRequest> WebRequest::Head(std::string_view url) { return Create("HEAD", url); }

void WebRequest::SetRequestHeader(std::string_view name, std::string_view value) {
    if (_sent) throw System::InvalidOperationException("The request has already been sent.");
    if (name.empty()) throw System::ArgumentException("A request header needs a name.", "name");
    // A colon would shift the split between name and value, and a line break would start another
    // header. Values may hold colons and spaces, but no line breaks.
    for (char c : name)
        if (c == ':' || c == '\r' || c == '\n' || c == '\0' || c == ' ' || c == '\t')
            throw System::ArgumentException("A request header name holds a forbidden character.", "name");
    for (char c : value)
        if (c == '\r' || c == '\n' || c == '\0')
            throw System::ArgumentException("A request header value holds a forbidden character.", "value");
    for (auto& [n, v] : _requestHeaders) {
        // Names compare without case, so setting "accept" after "Accept" replaces the value and
        // keeps the first spelling; no name is sent twice from this list.
        if (EqualsIgnoreCase(n, name)) {
            v = std::string(value);
            return;
        }
    }
    _requestHeaders.emplace_back(std::string(name), std::string(value));
}

void WebRequest::SetUploadData(std::string body) {
    if (_sent) throw System::InvalidOperationException("The request has already been sent.");
    _uploadData = std::move(body);
    _hasUpload = true;
}

void WebRequest::SetBodySink(BodySink sink) {
    if (_sent) throw System::InvalidOperationException("The request has already been sent.");
    _sink = std::move(sink);
}

// Limits the whole transfer; 0 sets no such limit, while the stall limit still applies. It is read
// in SendWebRequest, so a later change does not reach a running transfer.
void WebRequest::SetTimeout(int seconds) {
    if (seconds < 0) throw System::ArgumentOutOfRangeException("seconds");
    _timeoutSeconds = seconds;
}

// The first match wins. A missing header and one with an empty value both give an empty string.
std::string WebRequest::GetResponseHeader(std::string_view name) const {
    for (const auto& [n, v] : _responseHeaders)
        if (EqualsIgnoreCase(n, name)) return v;
    return {};
}

void WebRequest::Finish(WebRequestResult result, std::string error) {
    _result = result;
    _error = std::move(error);
    // Taken out before use, so the task ends at most once and code resumed by it finds the request
    // already settled, with result and error stored.
    auto completion = std::move(_completion);
    if (!completion) return;
    if (result == WebRequestResult::Success) {
        completion->TrySetResult();
    } else {
        completion->TrySetException(WebRequestException(result, _error, _responseCode, _responseHeaders, _body,
                                                        _method, SafeUrl(_url)));
    }
}

System::Threading::Tasks::Task<void> WebRequest::SendWebRequest() {
    if (_sent) throw System::InvalidOperationException("The request has already been sent.");
    _sent = true;
    auto& driver = WebRequestDriver::Instance();
    _completion = std::make_unique<TaskCompletionSource<void>>();
    // Fetched before anything can call Finish, which gives _completion away. Failures below
    // therefore reach the caller through the task, not as a throw.
    auto task = _completion->Task();
    if (IsFileUrl(_url)) {
        SendFileRequest();
        return task;
    }

    _transfer = std::make_unique<Transfer>();
    Transfer& t = *_transfer;
    t.owner = this;
    // Runs curl's global set-up before the first easy handle is created.
    driver.Multi();
    t.easy = curl_easy_init();
    if (!t.easy) {
        Finish(WebRequestResult::ConnectionError, "Cannot create the transfer");
        return task;
    }
    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_URL, _url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    // A longer chain ends with a curl error, which Complete reports as a ConnectionError.
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 32L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    {
        // The lock is needed only for this call, as curl copies the string.
        std::lock_guard lock(driver._caMutex);
        if (!driver._caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, driver._caFile.c_str());
    }
    // Keeps curl from using signals for its timeouts, which would disturb a program with several
    // threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    // Progress reports are off by default; without this OnProgress would not run.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    if (_timeoutSeconds > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT, static_cast<long>(_timeoutSeconds));

    bool hasContentType = false, hasExpect = false;
    for (const auto& [name, value] : _requestHeaders) {
        hasContentType = hasContentType || EqualsIgnoreCase(name, "Content-Type");
        hasExpect = hasExpect || EqualsIgnoreCase(name, "Expect");
        // "Name;" is curl's form for a header with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        t.headers = curl_slist_append(t.headers, line.c_str());
    }
    if (_method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (_method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
        // A POST without upload data takes this path as well and sends a body of length 0.
        if (_hasUpload || _method == "POST") {
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(_uploadData.size()));
            // curl keeps this pointer and does not copy the body. _uploadData must stay unchanged
            // until the transfer ends, which SetUploadData ensures by refusing once the request is
            // sent.
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, _uploadData.data());
            // curl would add a form content type and, for large bodies, a 100-continue wait.
            if (!hasContentType) t.headers = curl_slist_append(t.headers, "Content-Type:");
            // A name with a colon and nothing after it tells curl to leave that header out.
            if (!hasExpect) t.headers = curl_slist_append(t.headers, "Expect:");
        }
        // Replaces only the method name: a PUT with data travels as a POST renamed PUT, a DELETE
        // without data as a GET renamed DELETE.
        if (_method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, _method.c_str());
    }
    if (t.headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);

    // The stall clock starts here. Left at its default value, the first Pump could take the
    // request for stalled.
    t.lastMove = Clock::now();
    if (curl_multi_add_handle(driver.Multi(), e) != CURLM_OK) {
        Finish(WebRequestResult::ConnectionError, "Cannot start the transfer");
        return task;
    }
    driver.Add(shared_from_this());
    return task;
}

void WebRequest::SendFileRequest() {
    // Read on the next Update, as a network answer would come: the caller's await and
    // callbacks are in place by then.
    // The action holds the request, as the driver holds a network one, until it is read.
    PlayerLoop::Current().AddAction(PlayerLoopTiming::Update, [self = shared_from_this()] {
        // Abort does not take this action off the loop, so an aborted request is noticed here and
        // the file is not read.
        if (self->isDone()) return false;
        auto path = FilePathOf(self->_url);
        std::ifstream in(path ? *path : std::string(), std::ios::binary);
        // Opening a directory as a stream can succeed on some platforms, hence the separate test.
        if (!path || !in || std::filesystem::is_directory(*path)) {
            self->Finish(WebRequestResult::ConnectionError, "Cannot read the file");
            return false;
        }
        // HEAD only finds out whether the file can be opened; body and received count stay
        // untouched.
        if (self->_method != "HEAD") {
            self->_body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (in.bad()) {
                self->_body.clear();
                self->Finish(WebRequestResult::ConnectionError, "Cannot read the file");
                return false;
            }
            self->_received = self->_body.size();
            if (self->_sink) {
                // The sink gets the whole file in one call, and _body ends up empty, as it does
                // for a network request with a sink.
                std::string body = std::move(self->_body);
                self->_body.clear();
                try {
                    self->_sink(body);
                } catch (const std::exception& e) {
                    self->_sinkError = std::current_exception();
                    self->Finish(WebRequestResult::DataProcessingError, e.what());
                    return false;
                }
            }
        }
        // Files report the status of a successful HTTP answer, so callers can treat both alike; no
        // response headers are set.
        self->_responseCode = 200;
        self->Finish(WebRequestResult::Success, {});
        return false;
    });
}

void WebRequest::Abort() {
    // Does nothing before sending or after the end. A file request has no Transfer, so it is
    // recognised by its address instead.
    if (isDone() || (!_transfer && !IsFileUrl(_url)) || !_sent) return;
    // Remove may release the driver's reference, the last one if the caller kept none, and Finish
    // still needs the object.
    auto keep = shared_from_this();
    WebRequestDriver::Instance().Remove(*this);
    Finish(WebRequestResult::ConnectionError, "Request aborted");
}

double WebRequest::stallTimeoutSeconds() { return WebRequestDriver::Instance()._stallSeconds; }

void WebRequest::SetStallTimeoutSeconds(double seconds) {
    // Written as a negation so that NaN is refused along with zero and negative values. Pump reads
    // the limit every frame, so a change also applies to running requests.
    if (!(seconds > 0)) throw System::ArgumentOutOfRangeException("seconds");
    WebRequestDriver::Instance()._stallSeconds = seconds;
}

std::string WebRequest::extraCaFile() {
    auto& driver = WebRequestDriver::Instance();
    std::lock_guard lock(driver._caMutex);
    return driver._caFile;
}

// Used by requests sent from now on; a running one has already given its file to curl. An empty
// path sets none.
void WebRequest::SetExtraCaFile(std::string path) {
    auto& driver = WebRequestDriver::Instance();
    std::lock_guard lock(driver._caMutex);
    driver._caFile = std::move(path);
}

// Counts network requests only, since file requests never enter the driver's list.
std::size_t WebRequest::ActiveCount() { return WebRequestDriver::Instance()._active.size(); }

void WebRequest::ResetForTests() { WebRequestDriver::Instance().ResetForTests(); }

} // namespace Engine
