#pragma once
// Path constants used by the editor and, with the "Assets/" part and the extension cut off,
// at run time. DirDefine derives every text field of its Runtime copy from its Editor copy.

#include <array>
#include <string>

namespace ModuleRuntime {

struct PathConst {
    // The text fields DirDefine converts; none in this build.
    static constexpr std::array<std::string PathConst::*, 0> TextFields{};
};

} // namespace ModuleRuntime
