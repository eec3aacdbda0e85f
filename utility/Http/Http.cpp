/*
 * Sends web requests as coroutines and turns their failures into a log entry plus a callback or an
 * event. Get and PostCore catch whatever building, sending or awaiting throws, keep it as an
 * exception_ptr, and pass it to HandleFailure before yielding nothing. The error event is built
 * from the response body and fired through the event module. The two download methods skip that
 * path and let their exceptions reach whoever awaits them.
 */
#include "utility/Http/Http.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/Event/IEventModule.h"
#include "core/Log/CommonLog.h"
#include "core/ReferencePool/ReferencePool.h"
#include "core/Modules/ModuleManager.h"
#include "engine/Application.h"
#include "engine/EngineJson.h"

namespace ModuleRuntime {

namespace {

using Engine::WebRequest;
using Engine::WebRequestException;
using Log::CommonLog;
using OptionalText = std::optional<std::string>;

bool IsBlank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

void FireErrorEvent(const std::string& body, bool requireMessage) {
    // The event is made before the module is looked up, so a body that makes none ends here
    // without touching the event module.
    auto e = HttpDetail::MakeErrorEvent(body, requireMessage);
    if (!e) return;
    std::shared_ptr<Event::IEventModule> events;
    try {
        events = Modules::ModuleManager::GetModule<Event::IEventModule>();
    } catch (...) {
        CommonLog::Error(std::current_exception());
        return;
    }
    if (!events) {
        // With no event module to take it, the pooled event is handed back here.
        ReferencePool::Release(e);
        return;
    }
    events->Fire(nullptr, std::move(e));
}

// Logs the failure, then hands a request failure to the callback or the event bus. The
// callback's own exception reaches the caller.
void HandleFailure(const std::exception_ptr& failure, const Utility::Http::FailureCallback& callback,
                   bool requireMessage) {
    CommonLog::Error(failure);
    try {
        // Rethrowing sorts the failure by type. Anything but a WebRequestException, such as a JSON
        // error, ends in the empty handler, having only been logged. An exception thrown by the
        // callback escapes, because a catch block does not cover its sibling handlers.
        std::rethrow_exception(failure);
    } catch (const WebRequestException& error) {
        if (callback) {
            callback(error);
            return;
        }
        FireErrorEvent(error.text(), requireMessage);
    } catch (...) {
    }
}

std::shared_ptr<WebRequest> Build(const char* method, const std::string& address, const Utility::Http::Headers& headers) {
    auto request = WebRequest::Create(method, address);
    for (const auto& [name, value] : headers) request->SetRequestHeader(name, value);
    return request;
}

} // namespace

std::shared_ptr<Utility::Http::HttpErrorMessageEvent> HttpDetail::MakeErrorEvent(const std::string& body,
                                                                                 bool requireMessage) {
    if (IsBlank(body)) return nullptr;
    Utility::HttpErrorMsg record;
    try {
        record = Engine::EngineJson::FromJson<Utility::HttpErrorMsg>(body);
    } catch (...) {
        // Not JSON, or not an error record: logged, no event.
        CommonLog::Error(std::current_exception());
        return nullptr;
    }
    // Get passes false, so a record with an empty message still fires an event; PostCore passes
    // true and drops it. Testing before Create avoids taking a pooled event for nothing.
    if (requireMessage && record.message.empty()) return nullptr;
    auto e = Utility::Http::HttpErrorMessageEvent::Create();
    e->message = record.message;
    return e;
}

// The parameters are taken by value so that they live in the coroutine frame; references could
// dangle once the caller moves on during the await.
Utility::Http::Task<OptionalText> Utility::Http::Get(std::string address, Headers headers, FailureCallback callback) {
    std::exception_ptr failure;
    try {
        // Build runs inside the try, so an address or header it refuses is handled like a failed
        // send.
        auto request = Build("GET", address, headers);
        auto send = request->SendWebRequest();
        co_await send;
        // The result is not tested here: a failure counts only if something above throws.
        co_return request->text();
    } catch (...) {
        failure = std::current_exception();
    }
    HandleFailure(failure, callback, false);
    co_return std::nullopt;
}

Utility::Http::Task<OptionalText> Utility::Http::PostCore(std::string address, Headers headers,
                                                          std::function<std::string()> bodyJson,
                                                          FailureCallback callback) {
    std::exception_ptr failure;
    try {
        auto request = Build("POST", address, headers);
        if (bodyJson) {
            // The body is serialised inside the try, so a JSON error is logged and nothing is
            // sent.
            request->SetUploadData(bodyJson());
            // Set after the caller's headers, so that this content type wins.
            request->SetRequestHeader("Content-Type", "application/json");
        }
        auto send = request->SendWebRequest();
        co_await send;
        co_return request->text();
    } catch (...) {
        failure = std::current_exception();
    }
    HandleFailure(failure, callback, true);
    co_return std::nullopt;
}

System::Threading::Tasks::Task<std::string> Utility::Stream::RemoteDownload(std::string address) {
    auto request = WebRequest::Get(address);
    auto send = request->SendWebRequest();
    co_await send;
    // A request can finish without throwing and still have failed, so the result is tested before
    // the body is returned.
    if (request->result() == Engine::WebRequestResult::ConnectionError ||
        request->result() == Engine::WebRequestResult::ProtocolError)
        throw System::Exception(request->error());
    co_return request->text();
}

System::Threading::Tasks::Task<std::string> Utility::Stream::EditorDownload(std::string path) {
    if (!Engine::Application::isEditor())
        throw System::Exception("EditorDownloadText is not supported in non-editor mode");
    // Binary mode keeps line endings as they are in the file.
    std::ifstream file(path, std::ios::binary);
    if (!file) throw System::Exception("Could not read file '" + path + "': " + std::strerror(errno));
    std::ostringstream text;
    // For an empty file this insertion sets the fail bit on `text`, not on `file`, and str() still
    // returns an empty string, so no error is raised.
    text << file.rdbuf();
    if (file.bad()) throw System::Exception("Could not read file '" + path + "'.");
    co_return text.str();
}

} // namespace ModuleRuntime
