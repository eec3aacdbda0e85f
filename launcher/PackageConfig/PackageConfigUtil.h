#pragma once
// The two packaged configuration records and the answers the whole process reads from them:
// "appInfo.json" in the streaming assets (read by the launcher through DownloadText) and the
// package record of the platform that "appInfo.json" names, loaded from the content system
// by Init. Main thread only; the waits resume on the player loop.
//
// The getters that read the package record raise InvalidOperationException
// "Package config is not loaded." while there is none; IsRelease and IsUseReactBridge answer
// without one.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Resources.h"
#include "launcher/LurnBuilder/Records.h"
#include "runtime/Task.h"
#include "runtime/TimeSpan.h"

namespace ModuleRuntime::PackageConfig {

// Build settings of the package configuration, a built-in settings asset. Without the asset
// the defaults below hold.
class PackageConfigSettings : public Engine::ScriptableObject {
public:
    // The storage bucket of release builds: a record whose bucket equals it is a release.
    std::string releaseBucketName = "release";

    static constexpr const char* Path = "Settings/PackageConfigSettings";

    MR_SETTINGS_FIELDS(PackageConfigSettings, releaseBucketName)
};

class PackageConfigUtil {
public:
    PackageConfigUtil() = delete;

    using PackageInfo = FrameworkRoot::Plugins::LurnBuilder::Runtime::PackageInfo;

    static constexpr std::string_view FileName = "appInfo.json";
    // The player-preferences key that turns the pre-test build-record path on (1).
    static constexpr std::string_view IsInPreTestKey = "isInPreTest";

    // The streaming-assets folder joined with FileName, taken at first use.
    static const std::string& StreamingAppInfoPath();
    // "Assets/PackageInfo/" + platform + ".json": the content key of a package record.
    static std::string RuntimePackageInfoPath(std::string_view platform);

    // Reads "appInfo.json", then the package record of its platform from the content system.
    // An empty text logs "Local package info is empty喵！" and changes nothing; one that reads
    // as no record ends quietly. A failed download or asset load raises.
    static System::Threading::Tasks::Task<void> Init();
    // The text at a location (a file path, file:// or http(s) address), fetched with
    // "?time=<milliseconds>" appended, the same stamp for the whole process. A failed request
    // raises a System::Exception carrying the request's error text.
    static System::Threading::Tasks::Task<std::string> DownloadText(std::string url);

    static bool IsInitialized();
    static bool IsWebglInput();
    static bool IsDevelopMode();
    // The record's bucket is the release bucket; false without a record.
    static bool IsRelease();
    // False in the editor; without a record the error line
    // "IsUseReactBridge时，packageConfig没有加载成功！" and false.
    static bool IsUseReactBridge();
    // The record's useReactBridge, or none without a record (no line logged).
    static std::optional<bool> UseReactBridgeOfRecord();
    static bool IsUseLogConsole();
    static std::string GetPlayUrl();
    static std::string GetPlatform();
    static std::string GetAppVersion();
    static std::string GetResVersion();
    // platformType + "_" + appVersion + "_" + resVersion.
    static std::string GetCrashReportVersion();
    // The record's build-record path; with "isInPreTest" stored as 1, every "Android" in it
    // becomes "AndroidPreTest".
    static std::string GetRemoteBuildInfoPath();
    static void Destroy();

    // The release bucket name of the build settings.
    static std::string ReleaseBucketName();
    // The stamp DownloadText appends, as written ("?time=" + this).
    static std::string TimeStampText();
    // The record read by the last Init, or null.
    static std::shared_ptr<const PackageInfo> PackageConfig();

    // Forgets the record, the stamp and the path.
    static void ResetForTests();
};

} // namespace ModuleRuntime::PackageConfig
