/*
 * Loads the packaged app info, uses its platform to pick a package record from the content system,
 * and keeps that record in one process-wide state that the getters read. Init does the loading and
 * has to store a record before a getter that goes through Record() is called, since Record()
 * throws until then. The streaming path and the time stamp sit in the same state but are filled at
 * first use, so DownloadText works without Init.
 */
#include "launcher/PackageConfig/PackageConfigUtil.h"

#include <exception>
#include <fstream>
#include <sstream>

#include "core/Log/CommonLog.h"
#include "diagnostics/HalvinTool/BriskoTool.h"
#include "engine/Application.h"
#include "engine/Content/ContentSystem.h"
#include "engine/PlayerPrefs.h"
#include "engine/WebRequest.h"
#include "launcher/LurnJson/JsonParser.h"
#include "runtime/Exception.h"
#include "runtime/Format.h"
#include "runtime/IOException.h"
#include "runtime/Text.h"

namespace ModuleRuntime::PackageConfig {

using FrameworkRoot::Plugins::LurnBuilder::Runtime::AppInfo;
using Log::CommonLog;
using System::Threading::Tasks::Task;

namespace {

struct State {
    std::optional<std::string> streamingAppInfoPath;
    std::shared_ptr<const PackageConfigUtil::PackageInfo> packageConfig;
    std::optional<System::TimeSpan> timeSpan;
    bool initialized = false;
};

// A function-local static is built at the first call, so other static initialisers can use it
// whatever their order.
State& state() {
    static State s;
    return s;
}

// The reference lasts only while the state keeps that record, and a later Init or ResetForTests
// can drop it. The getters here therefore copy their values out before returning.
const PackageConfigUtil::PackageInfo& Record() {
    const auto& record = state().packageConfig;
    if (!record) throw System::InvalidOperationException("Package config is not loaded.");
    return *record;
}

// An absent field reads as an empty string, so callers of the text getters cannot tell missing
// from empty.
std::string TextOf(const std::optional<std::string>& value) { return value ? *value : std::string(); }

} // namespace

const std::string& PackageConfigUtil::StreamingAppInfoPath() {
    auto& path = state().streamingAppInfoPath;
    if (!path) path = HalvinTool::BriskoTool::PathCombine(Engine::Application::streamingAssetsPath(), FileName);
    return *path;
}

std::string PackageConfigUtil::RuntimePackageInfoPath(std::string_view platform) {
    return "Assets/PackageInfo/" + std::string(platform) + ".json";
}

Task<void> PackageConfigUtil::Init() {
    const std::string text = co_await DownloadText(StreamingAppInfoPath());
    if (text.empty()) {
        CommonLog::Error("Local package info is empty喵！");
        co_return;
    }
    auto appInfo = LurnJson::FromJson<AppInfo>(text);
    // Both early exits leave the state alone, so a record and flag from an earlier Init survive.
    if (!appInfo) co_return;

    auto load = Engine::ContentSystem::LoadAssetAsync<Engine::TextAsset>(RuntimePackageInfoPath(TextOf(appInfo->platformType)));
    Engine::Ref<Engine::TextAsset> asset;
    try {
        asset = co_await load;
    } catch (...) {
        // The load handle is released on each way out: a failed wait, a failed parse and success.
        // Parsing comes before the release, so the asset's text is not read after the handle is
        // given up.
        load.Release();
        throw;
    }
    std::shared_ptr<PackageInfo> record;
    try {
        if (asset) record = LurnJson::FromJson<PackageInfo>(asset->text());
    } catch (...) {
        load.Release();
        throw;
    }
    load.Release();
    // The record is stored even when it is null, and the flag below is still set. IsInitialized
    // therefore means that Init ran to its end, while Record() may still throw.
    state().packageConfig = record;
    CommonLog::Log(System::String::Format("package config: {0}", record ? record->ToString() : std::string()));
    state().initialized = true;
}

Task<std::string> PackageConfigUtil::DownloadText(std::string url) {
    // In the editor the location is opened as a plain file path, with no query added.
    if (Engine::Application::isEditor()) {
        std::ifstream file(url, std::ios::binary);
        if (!file) throw System::IO::FileNotFoundException("Could not find file '" + url + "'.");
        std::ostringstream out;
        out << file.rdbuf();
        co_return out.str();
    }
    auto request = Engine::WebRequest::GetContent(url + "?time=" + TimeStampText());
    std::exception_ptr sendError;
    try {
        co_await request->SendWebRequest();
    } catch (const Engine::WebRequestException&) {
        // The failure is held rather than thrown at once, so that the request's error text can be
        // read first and the original exception attached as the cause. Other exception types pass
        // straight through.
        sendError = std::current_exception();
    }
    const auto result = request->result();
    if (result == Engine::WebRequestResult::ConnectionError || result == Engine::WebRequestResult::ProtocolError ||
        sendError) {
        // The text is copied out before reset() gives up the request; the success path below keeps
        // the same order.
        std::string error = request->error();
        request.reset();
        throw System::Exception("DownloadText failed: " + error, sendError);
    }
    std::string text = request->text();
    request.reset();
    co_return text;
}

bool PackageConfigUtil::IsInitialized() { return state().initialized; }

bool PackageConfigUtil::IsWebglInput() {
    return !Engine::Application::isEditor() &&
           Engine::Application::platform() == Engine::RuntimePlatform::WebGLPlayer;
}

// The editor test comes first, so in the editor the answer is false even with no record; elsewhere
// a missing record throws. IsUseLogConsole works the same way.
bool PackageConfigUtil::IsDevelopMode() { return !Engine::Application::isEditor() && Record().developmentMode; }

bool PackageConfigUtil::IsRelease() {
    const auto& record = state().packageConfig;
    // The settings asset is loaded only once a record with a bucket is known to exist.
    return record && record->bucket && *record->bucket == ReleaseBucketName();
}

std::optional<bool> PackageConfigUtil::UseReactBridgeOfRecord() {
    const auto& record = state().packageConfig;
    if (!record) return std::nullopt;
    return record->useReactBridge;
}

bool PackageConfigUtil::IsUseReactBridge() {
    if (Engine::Application::isEditor()) return false;
    auto value = UseReactBridgeOfRecord();
    if (!value) {
        CommonLog::Error("IsUseReactBridge时，packageConfig没有加载成功！");
        return false;
    }
    return *value;
}

bool PackageConfigUtil::IsUseLogConsole() { return !Engine::Application::isEditor() && Record().useLogConsole; }

std::string PackageConfigUtil::GetPlayUrl() { return TextOf(Record().playUrl); }
std::string PackageConfigUtil::GetPlatform() { return TextOf(Record().platformType); }
std::string PackageConfigUtil::GetAppVersion() { return TextOf(Record().appVersion); }
std::string PackageConfigUtil::GetResVersion() { return TextOf(Record().resVersion); }

// Both underscores stay when a part is absent: platform "Android", app version "1.2.0" and no
// resource version give "Android_1.2.0_".
std::string PackageConfigUtil::GetCrashReportVersion() {
    const auto& record = Record();
    return TextOf(record.platformType) + "_" + TextOf(record.appVersion) + "_" + TextOf(record.resVersion);
}

std::string PackageConfigUtil::GetRemoteBuildInfoPath() {
    std::string path = Record().RemoteBuildInfoPath();
    // Only the local copy is rewritten, so clearing the preference brings the plain path back on
    // the next call.
    if (Engine::PlayerPrefs::GetInt(IsInPreTestKey, 0) == 1) path = System::Utf16::Replace(path, "Android", "AndroidPreTest");
    return path;
}

void PackageConfigUtil::Destroy() {}

std::string PackageConfigUtil::ReleaseBucketName() {
    auto settings = Engine::Resources::Load<PackageConfigSettings>(PackageConfigSettings::Path);
    return settings ? settings->releaseBucketName : PackageConfigSettings().releaseBucketName;
}

std::string PackageConfigUtil::TimeStampText() {
    auto& span = state().timeSpan;
    if (!span) span = HalvinTool::BriskoTool::GetCurrentTimeSpan();
    // Invariant whatever the locale: C#'s round-trip text of the double.
    return System::String::Format("{0}", span->TotalMilliseconds());
}

std::shared_ptr<const PackageConfigUtil::PackageInfo> PackageConfigUtil::PackageConfig() { return state().packageConfig; }

// Clears the initialized flag as well, since the whole state is replaced.
void PackageConfigUtil::ResetForTests() { state() = State(); }

} // namespace ModuleRuntime::PackageConfig
