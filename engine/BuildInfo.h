#pragma once
// What the build was made as. A development build is set by the host (or a test); players
// start as release builds.

namespace Engine {

class BuildInfo {
public:
    static bool isDevelopmentBuild();
    static void SetDevelopmentBuild(bool development);
};

} // namespace Engine
