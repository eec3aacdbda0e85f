#pragma once
// The two remote checks of a launcher pass: whether the installed build's version-sign file
// exists on the content server (a HEAD probe), and the download of the published build
// record. Both retrying forms repeat without limit until they have a definite answer; the
// waits between attempts are game time, so they run on the player loop.
//
// A file counts as absent only when the server answers 404 or 410. Digits elsewhere in an
// error text (an address, a port) never decide it: a refused connection to a port 40410 is
// no answer, not an absent file.

#include <memory>
#include <optional>
#include <string>

#include "launcher/LurnBuilder/Records.h"
#include "runtime/Task.h"

namespace ResourceUpdater {

class VersionUtils {
public:
    VersionUtils() = delete;

    // One HEAD request: true (200), false (404 or 410), nothing (any other outcome, or an
    // address that is empty or blank, for which no request is made).
    static System::Threading::Tasks::Task<std::optional<bool>> CheckRemoteFileExistsAsync(std::string url,
                                                                                          int timeoutSeconds);
    static System::Threading::Tasks::Task<bool> CheckRemoteFileExistsWithRetryAsync(std::string url,
                                                                                    int timeoutSeconds,
                                                                                    int retryDelayMs);

    // One GET of "<url>?t=<unix milliseconds>"; System::Exception with the texts of each
    // failure (request, empty body, unreadable record).
    static System::Threading::Tasks::Task<std::shared_ptr<FrameworkRoot::Plugins::LurnBuilder::Runtime::BuildInfo>>
    DownloadBuildInfoInternal(std::string url);
    static System::Threading::Tasks::Task<std::shared_ptr<FrameworkRoot::Plugins::LurnBuilder::Runtime::BuildInfo>>
    DownloadRemoteBuildInfoAsync(std::string remoteUrl, int retryDelayMs);
};

} // namespace ResourceUpdater
