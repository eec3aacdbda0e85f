/*
 * Rewrites path text and deletes empty folder trees. The text methods pass their result or input
 * through Slashes and never consult the file system. RemoveEmptyDirectory does touch the disk: it
 * checks the name, lets RemoveEmpty walk the tree from the bottom up, and turns standard
 * exceptions into false.
 */
#include "utility/Path/Path.h"

#include <filesystem>
#include <vector>

#include "runtime/Exception.h"

namespace ModuleRuntime {

namespace fs = std::filesystem;

namespace {

std::string Slashes(std::string_view path) {
    std::string out(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that contains part of the
    // pattern is not matched again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Never follows a link: the entry's own type decides.
bool RemoveEmpty(const fs::path& dir) {
    std::error_code ec;
    auto status = fs::symlink_status(dir, ec);
    if (ec || !fs::is_directory(status)) return false;
    std::vector<fs::path> subdirectories;
    bool hasOther = false;
    // Subfolders are only collected here; deleting them waits until the listing has ended, so the
    // folder does not change under the open iterator.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        auto entry = it->symlink_status(ec);
        if (ec) return false;
        if (fs::is_directory(entry)) subdirectories.push_back(it->path());
        else hasOther = true;  // files, links and anything else stay
    }
    if (ec) return false;
    std::size_t left = subdirectories.size();
    // Each subfolder is tried even when a file or an earlier failure already means this folder
    // stays, so empty branches beside content still go.
    for (const auto& sub : subdirectories)
        if (RemoveEmpty(sub)) --left;
    if (left > 0 || hasOther) return false;
    // remove() deletes only an empty folder: a file that appeared meanwhile keeps it.
    return fs::remove(dir, ec) && !ec;
}

} // namespace

std::optional<std::string> Utility::Path::GetRegularPath(const std::optional<std::string>& path) {
    if (!path) return std::nullopt;
    return Slashes(*path);
}

std::string Utility::Path::FormatPath(std::string_view path) { return Slashes(path); }

// Joining follows std::filesystem: a path2 that starts at the root replaces path1's folders, so
// "a" and "/b" give "/b".
std::string Utility::Path::PathCombine(std::string_view path1, std::string_view path2) {
    return FormatPath((fs::path(std::string(path1)) / fs::path(std::string(path2))).string());
}

std::optional<std::string> Utility::Path::GetRemotePath(const std::optional<std::string>& path) {
    if (!path) return std::nullopt;
    std::string result = Slashes(*path);
    if (result.find("://") != std::string::npos) return result;
    result = "file:///" + result;
    ReplaceAll(result, "file:////", "file:///");
    return result;
}

bool Utility::Path::RemoveEmptyDirectory(std::string_view directoryName) {
    if (directoryName.empty()) throw System::InvalidOperationException("Directory name is invalid.");
    try {
        return RemoveEmpty(fs::path(std::string(directoryName)));
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace ModuleRuntime
