#pragma once
// The records of an installed build and of the published build, read with LurnJson.

#include <cstdint>
#include <optional>
#include <string>

#include <boost/describe/class.hpp>

#include "runtime/DateTime.h"
#include "runtime/Object.h"

namespace FrameworkRoot::Plugins::LurnBuilder::Runtime {

// "appInfo.json" in the application's streaming assets.
class AppInfo : public System::Object {
public:
    std::optional<std::string> appVersion;
    std::optional<std::string> platformType;
    std::optional<std::string> playUrl;
    bool useLogConsole = false;
    std::optional<std::string> remoteBuildInfoPath;
    std::optional<std::string> remoteVersionSignPath;
    std::optional<std::string> catalogUrl;

    BOOST_DESCRIBE_CLASS(AppInfo, (), (appVersion, platformType, playUrl, useLogConsole, remoteBuildInfoPath,
                                       remoteVersionSignPath, catalogUrl),
                         (), ())
};

// The published build's record on the content server.
class BuildInfo : public System::Object {
public:
    std::optional<std::string> appVersion;
    std::optional<std::string> resVersion;
    std::optional<std::string> platformType;

    BOOST_DESCRIBE_CLASS(BuildInfo, (), (appVersion, resVersion, platformType), (), ())
};

// The package record of one platform: "Assets/PackageInfo/" + platform + ".json".
class PackageInfo : public System::Object {
public:
    std::optional<std::string> appVersion;
    std::optional<std::string> resVersion;
    std::optional<std::string> branchType;
    bool useReactBridge = false;
    bool developmentMode = false;
    bool useLogConsole = false;
    bool useVemlaDebug = false;
    bool needBuildSymbolTable = false;
    bool needLogWithTrace = false;
    bool needConnectProfiler = false;
    bool needNotifySlack = false;
    bool needUploadVersionConfig = false;
    std::optional<std::string> bucket;
    std::optional<std::string> region;
    std::optional<std::string> distributionId;
    std::optional<std::string> playUrl;
    std::optional<std::string> targetCdnFolder;
    std::int64_t buildTime = 0;
    std::optional<std::string> platformType;
    std::optional<std::string> remoteAssetPath;
    bool isGoogleBuild = false;

    // remoteAssetPath + "/Publish/buildInfo.json".
    std::string RemoteBuildInfoPath() const;
    // remoteAssetPath + "/Publish/" + appVersion + "_" + resVersion + ".json".
    std::string RemoteVersionSignPath() const;

    // Twelve lines for the log, each ended by "\n".
    std::string ToString() const override;

    // The running platform's build-target name ("Android", "StandaloneOSX", ...).
    static std::string GetPlatformName();

    BOOST_DESCRIBE_CLASS(PackageInfo, (),
                         (appVersion, resVersion, branchType, useReactBridge, developmentMode, useLogConsole,
                          useVemlaDebug, needBuildSymbolTable, needLogWithTrace, needConnectProfiler, needNotifySlack,
                          needUploadVersionConfig, bucket, region, distributionId, playUrl, targetCdnFolder, buildTime,
                          platformType, remoteAssetPath, isGoogleBuild),
                         (), ())
};

} // namespace FrameworkRoot::Plugins::LurnBuilder::Runtime

namespace FrameworkRoot::Plugins::LurnBuilder::Editor::Utils::TimeStampUtils {
// Seconds from 1970-01-01 00:00:00 to now, both on the local clock, rounded half to even.
std::int64_t GetTimeStamp();
// The same for a given local time.
std::int64_t GetTimeStamp(System::DateTime localNow);
} // namespace FrameworkRoot::Plugins::LurnBuilder::Editor::Utils::TimeStampUtils
