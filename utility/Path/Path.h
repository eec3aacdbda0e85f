#pragma once
// Utility::Path: "/" separators, "file:///" addresses for local paths, and removal of
// empty folder trees.

#include <optional>
#include <string>
#include <string_view>

#include "utility/Utility.h"

namespace ModuleRuntime {

class Utility::Path {
public:
    Path() = delete;

    // Every backslash becomes "/"; null stays null.
    static std::optional<std::string> GetRegularPath(const std::optional<std::string>& path);
    static std::string FormatPath(std::string_view path);
    static std::string PathCombine(std::string_view path1, std::string_view path2);
    // A "file:///" address for a local path; an address with "://" only gets its slashes
    // turned. Null stays null.
    static std::optional<std::string> GetRemotePath(const std::optional<std::string>& path);
    // Removes the folder's empty subfolders, depth first, then the folder itself when it is
    // left empty; true when the folder itself went. A symbolic link is never followed: it
    // counts as content. File-system errors answer false. An empty name raises
    // InvalidOperationException.
    static bool RemoveEmptyDirectory(std::string_view directoryName);
};

} // namespace ModuleRuntime
