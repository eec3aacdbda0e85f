/*
 * Registers the three record types with the runtime's type system and turns a package record into
 * paths and log text. Absent optional strings count as empty text, so a missing value does not
 * make a path or a log line fail. The time-stamp functions at the end stand apart from the records
 * and work on DateTime ticks.
 */
#include "launcher/LurnBuilder/Records.h"

#include <cmath>

#include "engine/Application.h"
#include "runtime/Format.h"
#include "runtime/Type.h"

MR_REGISTER_TYPE(FrameworkRoot::Plugins::LurnBuilder::Runtime::AppInfo)
MR_REGISTER_TYPE(FrameworkRoot::Plugins::LurnBuilder::Runtime::BuildInfo)
MR_REGISTER_TYPE(FrameworkRoot::Plugins::LurnBuilder::Runtime::PackageInfo)

namespace FrameworkRoot::Plugins::LurnBuilder::Runtime {

namespace {
// The view points into the optional's own string, so it must not outlive the record.
std::string_view Text(const std::optional<std::string>& value) { return value ? std::string_view(*value) : std::string_view(); }
} // namespace

std::string PackageInfo::RemoteBuildInfoPath() const {
    return std::string(Text(remoteAssetPath)) + "/Publish/buildInfo.json";
}

// With remoteAssetPath "cdn/a", appVersion "1.2" and resVersion "7" the result is
// "cdn/a/Publish/1.2_7.json"; with both versions absent the file name shrinks to "_.json".
std::string PackageInfo::RemoteVersionSignPath() const {
    return std::string(Text(remoteAssetPath)) + "/Publish/" + std::string(Text(appVersion)) + "_" +
           std::string(Text(resVersion)) + ".json";
}

std::string PackageInfo::ToString() const {
    std::string out;
    out.append("platformType:").append(Text(platformType)).append("\n");
    System::String::FormatTo(out, "buildTime:{0}", buildTime);
    out.append("\n");
    out.append("appVersion:").append(Text(appVersion)).append("\n");
    out.append("resVersion:").append(Text(resVersion)).append("\n");
    out.append("branchType:").append(Text(branchType)).append("\n");
    auto line = [&](const char* format, bool value) {
        System::String::FormatTo(out, format, value);
        out.append("\n");
    };
    line("useReactBridge:{0}", useReactBridge);
    line("developmentMode:{0}", developmentMode);
    line("useLogConsole:{0}", useLogConsole);
    line("useVemlaDebug:{0}", useVemlaDebug);
    line("needBuildSymbolTable:{0}", needBuildSymbolTable);
    line("needLogWithTrace:{0}", needLogWithTrace);
    line("needConnectProfiler:{0}", needConnectProfiler);
    return out;
}

std::string PackageInfo::GetPlatformName() {
    using Engine::RuntimePlatform;
    switch (Engine::Application::platform()) {
    case RuntimePlatform::OSXPlayer: return "StandaloneOSX";
    case RuntimePlatform::WindowsPlayer: return "StandaloneWindows64";
    case RuntimePlatform::IPhonePlayer: return "iOS";
    case RuntimePlatform::Android: return "Android";
    case RuntimePlatform::WebGLPlayer: return "WebGL";
    // A platform without a case gets the text of Engine::ToString instead of a build-target name.
    default: return Engine::ToString(Engine::Application::platform());
    }
}

} // namespace FrameworkRoot::Plugins::LurnBuilder::Runtime

namespace FrameworkRoot::Plugins::LurnBuilder::Editor::Utils::TimeStampUtils {

std::int64_t GetTimeStamp(System::DateTime localNow) {
    // The tick difference is divided as doubles to keep the fraction for rounding; in the default
    // rounding mode 2.5 seconds give 2 and 3.5 give 4.
    double seconds = static_cast<double>(localNow.Ticks() - System::DateTime(1970, 1, 1).Ticks()) /
                     static_cast<double>(System::TimeSpan::TicksPerSecond);
    return static_cast<std::int64_t>(std::nearbyint(seconds));
}

std::int64_t GetTimeStamp() { return GetTimeStamp(System::DateTime::Now()); }

} // namespace FrameworkRoot::Plugins::LurnBuilder::Editor::Utils::TimeStampUtils
