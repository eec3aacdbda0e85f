/*
 * Asks a server whether a file exists and downloads the build record, repeating each request until
 * there is a definite result. The single attempts tell an answer from a failure:
 * CheckRemoteFileExistsAsync returns true, false or no value, and DownloadBuildInfoInternal
 * returns a record or throws. The two public loops turn this into a plain result, logging and
 * waiting between tries. They have no limit on attempts, so a caller stays suspended for as long
 * as the server gives no usable answer.
 */
#include "launcher/ResourceUpdater/VersionUtils.h"

#include <exception>

#include "core/Log/CommonLog.h"
#include "engine/WebRequest.h"
#include "launcher/LurnJson/JsonParser.h"
#include "runtime/DateTime.h"
#include "runtime/Exception.h"

namespace ResourceUpdater {

using FrameworkRoot::Plugins::LurnBuilder::Runtime::BuildInfo;
using ModuleRuntime::Log::CommonLog;
using System::Threading::Tasks::Task;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// C#'s Trim for the blanks an address can carry.
std::string Trim(const std::string& s) {
    // The end stops at begin, so a string of blanks gives an empty one. For " a b " begin is 1 and
    // end is 4, which leaves "a b" with its inner blank.
    std::size_t begin = 0, end = s.size();
    while (begin < end && IsBlank(s[begin])) ++begin;
    while (end > begin && IsBlank(s[end - 1])) --end;
    return s.substr(begin, end - begin);
}


std::int64_t UnixMilliseconds() {
    // A tick is 100 ns, so 10000 make a millisecond; the division drops the rest, and 25000 ticks
    // give 2.
    return (System::DateTime::UtcNow().Ticks() - System::DateTime::UnixEpochTicks) / 10000;
}

std::string RetryLine(int retryDelayMs) { return "等待 " + std::to_string(retryDelayMs) + "ms 后重试..."; }

Task<void> WaitMs(int retryDelayMs) {
    // Delay takes seconds, and dividing by 1000.0 keeps the fraction: 1500 becomes 1.5. Zero and
    // negative values become no delay.
    co_await System::Threading::Tasks::Delay(retryDelayMs > 0 ? retryDelayMs / 1000.0 : 0.0);
}

} // namespace

Task<std::optional<bool>> VersionUtils::CheckRemoteFileExistsAsync(std::string url, int timeoutSeconds) {
    const std::string address = Trim(url);
    // A blank address is undecided, not absent, and no request is sent for it.
    if (address.empty()) co_return std::nullopt;

    std::shared_ptr<Engine::WebRequest> request;
    bool raised = false;
    // Stays 0 for timeouts and connection failures, so these cannot be taken for a 404.
    long failedCode = 0;
    try {
        request = Engine::WebRequest::Head(address);
        request->SetTimeout(timeoutSeconds);
        co_await request->SendWebRequest();
    } catch (const Engine::WebRequestException& e) {
        raised = true;
        // Only an answer of the server says the file is absent.
        if (e.result() == Engine::WebRequestResult::ProtocolError) failedCode = e.responseCode();
    } catch (...) {
        raised = true;
    }
    const long code = raised || !request ? 0 : request->responseCode();
    request.reset();  // disposed in every case
    if (raised) {
        // Only 404 and 410 count as absent. A 500 or a lost connection gives no value, which keeps
        // a server fault from being read as a missing file.
        if (failedCode == 404 || failedCode == 410) co_return false;
        co_return std::nullopt;
    }
    // Only 200 proves that the file is there; another code, such as 204, stays undecided.
    if (code == 200) co_return true;
    co_return std::nullopt;
}

Task<bool> VersionUtils::CheckRemoteFileExistsWithRetryAsync(std::string url, int timeoutSeconds, int retryDelayMs) {
    CommonLog::Log("开始检查远程文件: " + url);
    for (;;) {
        std::optional<bool> answer;
        std::exception_ptr error;
        try {
            answer = co_await CheckRemoteFileExistsAsync(url, timeoutSeconds);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            CommonLog::Error("检查远程文件异常: " + System::ExceptionMessage(error, "Unknown exception."));
            CommonLog::Log(RetryLine(retryDelayMs));
        } else if (answer) {
            CommonLog::Log(std::string("远程文件检查结果: ") + (*answer ? "存在" : "不存在"));
            co_return *answer;
        } else {
            CommonLog::Log("结果不确定，等待 " + std::to_string(retryDelayMs) + "ms 后重试...");
        }
        // Reached after an exception and after an undecided answer; it stands outside the handler
        // because co_await is not allowed in a catch block.
        co_await WaitMs(retryDelayMs);
    }
}

Task<std::shared_ptr<BuildInfo>> VersionUtils::DownloadBuildInfoInternal(std::string url) {
    // The time makes the address differ between attempts, so a cache does not answer with an old
    // record. The "?" is added as it is, so the url must not already have a query.
    const std::string address = url + "?t=" + std::to_string(UnixMilliseconds());
    auto request = Engine::WebRequest::Get(address);
    request->SetTimeout(10);
    std::exception_ptr sendError;
    try {
        co_await request->SendWebRequest();
    } catch (const Engine::WebRequestException&) {
        // The request's own outcome is reported below, in the record download's words.
        sendError = std::current_exception();
    }
    // The result decides and not the caught exception, which is only attached as the cause.
    // Exceptions of other types pass straight to the retry loop.
    if (request->result() != Engine::WebRequestResult::Success) {
        throw System::Exception("网络请求失败: " + request->error() + " (状态码: " + std::to_string(request->responseCode()) + ")",
                                sendError);
    }
    // The text is kept in its own string because the request is dropped on the next line.
    const std::string text = request->text();
    request.reset();
    if (text.empty()) throw System::Exception("下载的内容为空");

    std::shared_ptr<BuildInfo> record;
    try {
        record = LurnJson::FromJson<BuildInfo>(text);
        // Thrown inside the try on purpose of the handler below, which wraps a null record like a
        // parser error and adds the received text to the message.
        if (!record) throw System::Exception("JSON反序列化失败，结果为null");
    } catch (...) {
        auto first = std::current_exception();
        throw System::Exception("JSON解析失败: " + System::ExceptionMessage(first, "Unknown exception.") + "\nJSON内容: " + text, first);
    }
    co_return record;
}

Task<std::shared_ptr<BuildInfo>> VersionUtils::DownloadRemoteBuildInfoAsync(std::string remoteUrl, int retryDelayMs) {
    CommonLog::Log("开始下载远程PackageInfo: " + remoteUrl);
    for (;;) {
        std::shared_ptr<BuildInfo> record;
        std::exception_ptr error;
        try {
            record = co_await DownloadBuildInfoInternal(remoteUrl);
        } catch (...) {
            error = std::current_exception();
        }
        // No error means a record that is not null, since DownloadBuildInfoInternal throws in the
        // null case; the log line relies on this.
        if (!error) {
            CommonLog::Log("成功下载远程PackageInfo - 版本: " + record->appVersion.value_or("") +
                           ", 资源版本: " + record->resVersion.value_or(""));
            co_return record;
        }
        CommonLog::Error("下载PackageInfo失败: " + System::ExceptionMessage(error, "Unknown exception."));
        CommonLog::Log(RetryLine(retryDelayMs));
        co_await WaitMs(retryDelayMs);
    }
}

} // namespace ResourceUpdater
