/*
 * Path, file, zip, rect transform, texture and logging helpers written as free functions that keep
 * no state between calls. The one thing that persists is a registry of named getters, which must
 * be filled before the value dump at the end can look members up by type and name. The public file
 * walks hand over to recursive helpers that all read folders through one sorted listing, so their
 * order is the same everywhere. Failures of the file system and of libzip are mostly turned into
 * the platform's exception types. Extraction and copying share the same path normalising and
 * containment test to decide where they may write.
 */
#include "diagnostics/HalvinTool/BriskoTool.h"

#include <fnmatch.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/LayoutRebuilder.h"
#include "runtime/DateTime.h"
#include "runtime/Exception.h"
#include "runtime/IOException.h"

namespace fs = std::filesystem;

namespace ModuleRuntime::HalvinTool {

namespace {
// The property flag is part of the key, so a type can register a property and a field under the
// same name without one replacing the other. The comparison goes by type, then kind, then name,
// and has to cover all three, or the map would treat different members as duplicates.
struct MemberKey {
    std::type_index type;
    std::string name;
    bool property;
    bool operator<(const MemberKey& o) const {
        if (type != o.type) return type < o.type;
        if (property != o.property) return property < o.property;
        return name < o.name;
    }
};
// The map is a local static, built on first use, so registrations made by static initialisers in
// other source files work whatever order those run in.
std::map<MemberKey, DebugMembers::Getter>& Members() {
    static std::map<MemberKey, DebugMembers::Getter> members;
    return members;
}
} // namespace

// Registering the same type, kind and name again replaces the earlier getter.
void DebugMembers::Add(std::type_index type, std::string name, bool property, Getter getter) {
    Members()[MemberKey{type, std::move(name), property}] = std::move(getter);
}

// The pointer leads into the map's own node: later additions leave it valid, Reset does not.
const DebugMembers::Getter* DebugMembers::Find(std::type_index type, std::string_view name, bool property) {
    auto& m = Members();
    auto it = m.find(MemberKey{type, std::string(name), property});
    return it == m.end() ? nullptr : &it->second;
}

void DebugMembers::Reset() { Members().clear(); }

namespace BriskoTool {

namespace {

// Names of a folder's entries of one kind, in ordinal order.
std::vector<fs::path> List(const fs::path& folder, bool directories) {
    // The error-code form keeps the library from throwing its own exception; a folder that cannot
    // be opened is reported as DirectoryNotFoundException with its absolute path.
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        throw System::IO::DirectoryNotFoundException(
            System::String::Format("Could not find a part of the path '{0}'.", fs::absolute(folder).string()));
    }
    std::vector<fs::path> out;
    for (const auto& entry : it) {
        // An entry whose kind cannot be read is passed over and the listing goes on. Kinds are
        // those of a link's target, so a link to a folder counts as a folder, and a dangling link
        // appears in neither listing.
        std::error_code kindError;
        const bool isDir = entry.is_directory(kindError);
        if (kindError) continue;
        if (directories ? isDir : (!isDir && entry.exists(kindError))) out.push_back(entry.path());
    }
    // The iterator returns entries in an unspecified order; sorting by the raw bytes of the name
    // puts "B" before "a" and does not depend on the locale.
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().native() < b.filename().native();
    });
    return out;
}

// Appends only the entry's name to the caller's own folder text, so a relative folder gives
// relative results and no second slash is added after "dir/".
std::string Join(std::string_view folder, const fs::path& entry) {
    std::string s(folder);
    if (!s.empty() && s.back() != '/') s += '/';
    s += entry.filename().native();
    return s;
}

// One step of a path join: an empty part changes nothing, and a part starting with "/" discards
// what was gathered so far. "a" then "b" gives "a/b", while "a" then "/b" gives "/b". Backslashes
// are converted only after all the parts are joined, so a leading "\" does not start over.
void Combine(std::string& into, std::string_view part) {
    if (part.empty()) return;
    if (part.front() == '/') {
        into.assign(part);
        return;
    }
    if (!into.empty() && into.back() != '/') into += '/';
    into += part;
}

// True when `inner` is `outer` or lies below it, compared by path components.
bool IsWithin(const fs::path& inner, const fs::path& outer) {
    // Whole components are compared, so "/data/ab" is not within "/data/a", as a plain prefix test
    // would claim. Both paths must already be normalised, since "." and ".." are compared here as
    // ordinary names.
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // the trailing "" of "dir/"
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

// Makes a path absolute and resolves "." and ".." by text alone, without following links. Trailing
// slashes are removed so that "dir/" and "dir" compare equal; the size test keeps the root "/"
// intact.
fs::path Normal(const fs::path& p) {
    auto n = fs::absolute(p).lexically_normal();
    auto s = n.native();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// The ignore names are searched for in the whole path, not just the last folder name, so a match
// in the starting folder's own parents stops the walk at once. An empty ignore name is found in
// every path and leaves the result empty. Results are appended; what the list already holds stays.
void FilesDeeply(const std::string& folder, std::vector<std::string>& files, const std::vector<std::string>& ignore) {
    for (const auto& name : ignore)
        if (folder.find(name) != std::string::npos) return;
    for (const auto& f : List(folder, false)) files.push_back(Join(folder, f));
    for (const auto& d : List(folder, true)) FilesDeeply(FormatPath(Join(folder, d)), files, ignore);
}

// The pattern is tested against the file name alone and sub-folders are entered whatever their
// names. With FNM_PERIOD a leading dot must be matched by a literal dot, so "*.png" does not find
// ".png".
void FilesWithPattern(const std::string& folder, std::vector<std::string>& files, const std::string& pattern) {
    for (const auto& f : List(folder, false))
        if (fnmatch(pattern.c_str(), f.filename().c_str(), FNM_PERIOD) == 0) files.push_back(Join(folder, f));
    for (const auto& d : List(folder, true)) FilesWithPattern(Join(folder, d), files, pattern);
}

// The stem loses only the last extension: "a.tar.gz" is found as "a.tar", not as "a". The search
// ends at the first hit, so a file directly in a folder wins over one of the same name further
// down.
std::optional<std::string> FindFile(const std::string& folder, std::string_view fileName) {
    for (const auto& f : List(folder, false))
        if (f.stem().native() == fileName) return ToEngineRelativePath(Join(folder, f));
    for (const auto& d : List(folder, true))
        if (auto found = FindFile(Join(folder, d), fileName)) return found;
    return std::nullopt;
}

// The sub-folders are listed before the destination is created, so a missing source raises before
// anything is written. Files already at the destination are overwritten, and others there are left
// alone.
void Copy(const fs::path& source, const fs::path& destination, bool recursive) {
    auto dirs = List(source, true);
    fs::create_directories(destination);
    for (const auto& f : List(source, false))
        fs::copy_file(f, destination / f.filename(), fs::copy_options::overwrite_existing);
    if (recursive)
        for (const auto& d : dirs) Copy(d, destination / d.filename(), true);
}

// Shared by both texture conversions, which differ only in the blit they pass in. ReadPixels reads
// from the active render target, so the temporary one must be active after the blit and until the
// pixels are read. The previously active target is put back before the temporary one is released,
// so that callers find the rendering state as they left it.
Engine::Ref<Engine::Texture2D> ReadBack(int width, int height, const std::function<void(const Engine::Ref<Engine::RenderTexture>&)>& blit) {
    auto texture = Engine::Object::Create<Engine::Texture2D>(width, height, Engine::TextureFormat::RGBA32, false);
    auto previous = Engine::RenderTexture::active();
    auto temporary = Engine::RenderTexture::GetTemporary(width, height, 32);
    blit(temporary);
    Engine::RenderTexture::SetActive(temporary);
    texture->ReadPixels(Engine::Rect(0, 0, static_cast<float>(width), static_cast<float>(height)), 0, 0);
    texture->Apply();
    Engine::RenderTexture::SetActive(previous);
    Engine::RenderTexture::ReleaseTemporary(temporary);
    return texture;
}

// Corners 0 and 2 are diagonally opposite, so their midpoint is the rectangle's centre in world
// space, even when it is rotated.
Engine::Vector3 Center(const Engine::RectTransform& rect) {
    std::array<Engine::Vector3, 4> corners;
    rect.GetWorldCorners(corners);
    return (corners[0] + corners[2]) * 0.5f;
}

// The text from zip_error_strerror belongs to the error object, so the message has to be built
// before zip_error_fini releases it.
[[noreturn]] void ThrowZip(std::string_view what, std::string_view path, zip_error_t* error) {
    std::string message = System::String::Format("{0} '{1}': {2}", what, path, zip_error_strerror(error));
    zip_error_fini(error);
    throw System::IO::IOException(std::move(message));
}

// Discards the archive on every way out, including exceptions, without writing changes. After a
// successful zip_close the handle is already freed, so the owner must set the pointer to null
// first.
struct ArchiveCloser {
    zip_t* archive;
    ~ArchiveCloser() {
        if (archive) zip_discard(archive);
    }
};

// Absolute names, climbing parts and drive letters; "\" counts as a separator since
// PathCombine turns it into one.
bool UnsafeEntryName(std::string_view name) {
    // The name must not be empty here; UnZip skips empty names before calling.
    if (name.front() == '/' || name.front() == '\\') return true;
    if (name.size() >= 2 && name[1] == ':') return true;
    // Looks at each part between separators, so "a/../b" and "a\..\b" are caught while "a..b"
    // passes. The "<=" lets the last part be tested; after it, start is one past the size and the
    // loop ends.
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

// For entries made on Unix, the upper 16 bits of the external attributes hold the file mode, whose
// type bits tell a symbolic link from a file. For entries from other systems those bits are not
// read as a mode, and the answer is false.
bool IsLinkEntry(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) return false;
    return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

} // namespace

System::TimeSpan GetCurrentTimeSpan() {
    return System::TimeSpan(System::DateTime::Now().Ticks() - System::DateTime::UnixEpochTicks);
}

void SafeDestroy(const Engine::Ref<Engine::Object>& obj) {
    if (!obj) return;
    if (Engine::Application::isPlaying()) Engine::Object::Destroy(obj);
    else Engine::Object::DestroyImmediate(obj);
}

void ResetTransform(const Engine::Ref<Engine::Transform>& tm) {
    if (!tm) return;
    tm->SetLocalPosition(Engine::Vector3(0, 0, 0));
    tm->SetLocalEulerAngles(Engine::Vector3(0, 0, 0));
    tm->SetLocalScale(Engine::Vector3(1, 1, 1));
    // A rect transform's anchored position is measured from its anchors, so a zero local position
    // need not mean a zero anchored one. It is set last and therefore decides where the rectangle
    // ends up.
    if (auto rect = tm.As<Engine::RectTransform>()) rect->SetAnchoredPosition(Engine::Vector2(0, 0));
}

void ForceRebuildLayoutImmediate(const Engine::Ref<Engine::RectTransform>& rect) {
    Engine::LayoutRebuilder::ForceRebuildLayoutImmediate(rect);
}

Engine::Ref<Engine::Texture2D> TextureToTexture2D(const Engine::Ref<Engine::Texture2D>& texture) {
    const auto& source = *texture;
    return ReadBack(source.width(), source.height(),
                    [&](const Engine::Ref<Engine::RenderTexture>& t) { Engine::Graphics::Blit(texture, t); });
}

Engine::Ref<Engine::Texture2D> TextureToTexture2D(const Engine::Ref<Engine::RenderTexture>& texture) {
    const auto& source = *texture;
    return ReadBack(source.width(), source.height(),
                    [&](const Engine::Ref<Engine::RenderTexture>& t) { Engine::Graphics::Blit(texture, t); });
}

void MatchRectTransforms(const Engine::Ref<Engine::RectTransform>& source, const Engine::Ref<Engine::RectTransform>& target) {
    Engine::Vector3 sourceCenter = Center(*source);
    Engine::Vector3 targetCenter = Center(*target);
    // The anchored position is moved in the parent's space, so both centres are converted to it
    // before they are subtracted. Without a parent, world space serves as that space.
    if (auto parent = target->parent()) {
        sourceCenter = parent->InverseTransformPoint(sourceCenter);
        targetCenter = parent->InverseTransformPoint(targetCenter);
    }
    const Engine::Vector3 offset = sourceCenter - targetCenter;
    const Engine::Rect s = source->rect();
    const Engine::Rect t = target->rect();
    const Engine::Vector2 anchored = target->anchoredPosition();
    target->SetAnchoredPosition(Engine::Vector2(anchored.x + offset.x, anchored.y + offset.y));
    const Engine::Vector2 size = target->sizeDelta();
    // The size delta is the size relative to the span of the anchors, so the difference in size is
    // added rather than the source's size assigned. A target 100 wide with a delta of -20, matched
    // to a source 150 wide, gets a delta of 30 and so a width of 150. The sizes are local ones,
    // before any scale.
    target->SetSizeDelta(Engine::Vector2(size.x + (s.width - t.width), size.y + (s.height - t.height)));
}

void TransferRectCenterToWorldPosition(const Engine::Ref<Engine::RectTransform>& source,
                                       const Engine::Ref<Engine::RectTransform>& target) {
    // The rectangle's x and y are its corner relative to the pivot, so half the size leads to the
    // centre: x = -50 with width 100 gives 0, x = 0 gives 50.
    const Engine::Rect r = source->rect();
    const Engine::Vector3 world =
        source->TransformPoint(Engine::Vector3(r.x + r.width * 0.5f, r.y + r.height * 0.5f, 0));
    const Engine::Vector3 local = target->parent()->InverseTransformPoint(world);
    target->SetAnchoredPosition(Engine::Vector2(local.x, local.y));
}

std::string FormatPath(std::string_view absolutePath) {
    std::string s(absolutePath);
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

std::string PathCombine(std::string_view p1, std::string_view p2) {
    std::string s;
    Combine(s, p1);
    Combine(s, p2);
    return FormatPath(s);
}

std::string PathCombine(std::string_view p1, std::string_view p2, std::string_view p3) {
    std::string s;
    for (auto p : {p1, p2, p3}) Combine(s, p);
    return FormatPath(s);
}

std::string PathCombine(std::string_view p1, std::string_view p2, std::string_view p3, std::string_view p4) {
    std::string s;
    for (auto p : {p1, p2, p3, p4}) Combine(s, p);
    return FormatPath(s);
}

std::string GetDirectoryName(std::string_view dir) {
    // As the platform does on Linux: only "/" separates; the root keeps its slash.
    const std::size_t root = (!dir.empty() && dir.front() == '/') ? 1 : 0;
    std::size_t end = dir.size();
    // An empty path and the bare root end here with an empty text.
    if (end <= root) return "";
    while (end > root && dir[end - 1] != '/') --end;
    // Drops the last part, then the slashes before it, never going below the root: "/a/b.txt"
    // gives "/a", and "/a" gives "/". A trailing slash counts as an empty last part, so "a//b/"
    // first becomes "a//b" and then, with doubled slashes collapsed, "a/b".
    if (end > root) --end;
    while (end > root && dir[end - 1] == '/') --end;
    std::string out;
    for (std::size_t i = 0; i < end; ++i) {  // doubled separators collapse
        if (dir[i] == '/' && !out.empty() && out.back() == '/') continue;
        out += dir[i];
    }
    return FormatPath(out);
}

std::string ToEngineRelativePath(std::string_view path) {
    std::string s = FormatPath(path);
    // The first match counts, even inside a longer name: "C:\proj\Assets\a.png" gives
    // "Assets/a.png", and "/MyAssets/x" gives "Assets/x".
    const auto at = s.find("Assets");
    return at == std::string::npos ? s : s.substr(at);
}

// The cut is made after joining, so "Assets" may come from any part: "/p/Assets" and "a" give
// "Assets/a".
std::string EngineRelativePathCombine(std::string_view p1, std::string_view p2) {
    return ToEngineRelativePath(PathCombine(p1, p2));
}
std::string EngineRelativePathCombine(std::string_view p1, std::string_view p2, std::string_view p3) {
    return ToEngineRelativePath(PathCombine(p1, p2, p3));
}
std::string EngineRelativePathCombine(std::string_view p1, std::string_view p2, std::string_view p3, std::string_view p4) {
    return ToEngineRelativePath(PathCombine(p1, p2, p3, p4));
}

// An absolute path containing "Assets" is cut to its relative form and then resolved against the
// working directory, which must therefore be the folder that holds "Assets". A missing path or an
// error gives false.
bool IsFolder(std::string_view path) {
    std::error_code ec;
    return fs::is_directory(fs::absolute(ToEngineRelativePath(path), ec), ec);
}

// Backslashes are converted up front so that ignore names written with "/" match at every level.
void GetFilesDeeply(std::string_view folderPath, std::vector<std::string>& files,
                    const std::vector<std::string>& arrIgnoreFolerName) {
    FilesDeeply(FormatPath(folderPath), files, arrIgnoreFolerName);
}

void GetFilesDeeplyWithExt(std::string_view folderPath, std::vector<std::string>& files, std::string_view ext) {
    FilesWithPattern(std::string(folderPath), files, std::string(ext));
}

std::optional<std::string> FindFileFromFolder(std::string_view folderPath, std::string_view fileName) {
    return FindFile(std::string(folderPath), fileName);
}

void CopyDirectory(std::string_view sourceDir, std::string_view destinationDir, bool recursive) {
    const fs::path source = Normal(fs::path(sourceDir));
    std::error_code ec;
    if (!fs::is_directory(source, ec))
        throw System::IO::DirectoryNotFoundException("Source directory not found: " + source.string());
    // Compared with links resolved, so a linked name for the source is caught as well.
    const fs::path realSource = fs::weakly_canonical(source);
    const fs::path destination = Normal(fs::path(destinationDir));
    // A destination inside the source would itself turn up in the source's listings and be copied
    // into itself. weakly_canonical also accepts a destination that does not exist yet, resolving
    // links in the part that does.
    if (IsWithin(fs::weakly_canonical(destination), realSource))
        throw System::IO::IOException("Destination directory lies inside the source directory: " + destination.string());
    Copy(source, destination, recursive);
}

// A missing path or a plain file is left alone without an error; a folder goes with all its
// contents.
void DeleteDirectory(std::string_view path) {
    std::error_code ec;
    if (fs::is_directory(fs::path(path), ec)) fs::remove_all(fs::path(path));
}

void DeleteFile(std::string_view path) {
    std::error_code ec;
    const fs::path p(path);
    // The link itself is examined, not its target: a dangling link still counts as present and is
    // deleted, and a link to a folder is removed without touching the folder. A real folder
    // raises, and a missing path does nothing.
    if (fs::exists(fs::symlink_status(p, ec))) {
        if (fs::is_directory(fs::symlink_status(p)))
            throw System::UnauthorizedAccessException(System::String::Format("Access to the path '{0}' is denied.", fs::absolute(p).string()));
        fs::remove(p);
    }
}

void UnZip(std::string_view zipFilePath, std::string_view targetFolderPath, std::string_view password) {
    fs::create_directories(fs::path(targetFolderPath));
    const std::string zipPath(zipFilePath);
    {
        std::error_code ec;
        if (!fs::is_regular_file(zipPath, ec))
            throw System::IO::FileNotFoundException(
                System::String::Format("Could not find file '{0}'.", fs::absolute(zipPath).string()));
    }
    int code = 0;
    // ZIP_CHECKCONS makes libzip run extra consistency checks while opening, so a damaged archive
    // can be refused before any entry is written.
    zip_t* archive = zip_open(zipPath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        ThrowZip("Cannot open the archive", zipPath, &error);
    }
    ArchiveCloser closer{archive};
    const std::string pass(password);
    // The default password applies to every encrypted entry opened from this archive; entries that
    // are not encrypted are read as usual.
    if (!pass.empty()) zip_set_default_password(archive, pass.c_str());

    const fs::path target = Normal(fs::path(targetFolderPath));
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    std::vector<char> buffer(64 * 1024);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* rawName = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
        if (!rawName) continue;
        const std::string_view name(rawName);
        // Folder entries are not created on their own. Parent folders are made from each file's
        // path below, so a folder that is empty in the archive does not appear on disk.
        if (name.empty() || name.back() == '/' || name.back() == '\\') continue;
        if (UnsafeEntryName(name) || IsLinkEntry(archive, index)) continue;
        const std::string outPath = PathCombine(std::string(targetFolderPath), name);
        // The finished path is tested as well as the name, with the target normalised in the same
        // way. An entry called "." ends up as the target folder itself, which the equality test
        // skips.
        const fs::path normal = Normal(fs::path(outPath));
        if (normal == target || !IsWithin(normal, target)) continue;

        zip_file_t* entry = zip_fopen_index(archive, index, 0);
        if (!entry) ThrowZip("Cannot read the entry", name, zip_get_error(archive));
        // Declared inside the loop, so each entry is closed before the next one opens and, when
        // something throws, before the archive it belongs to is discarded.
        std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> entryCloser(entry, zip_fclose);
        fs::create_directories(normal.parent_path());
        std::ofstream out(normal, std::ios::binary | std::ios::trunc);
        if (!out) System::IO::ThrowForOpenError(errno, normal.string());
        bool ok = true;
        std::string failure;
        for (;;) {
            const zip_int64_t got = zip_fread(entry, buffer.data(), buffer.size());
            // A negative count is a read error and zero is the end of the entry, so the two must
            // be told apart. The error text is copied now, while the entry is still open.
            if (got < 0) {
                ok = false;
                failure = System::String::Format("Cannot read the entry '{0}': {1}", name,
                                                 zip_error_strerror(zip_file_get_error(entry)));
                break;
            }
            if (got == 0) break;
            out.write(buffer.data(), got);
            if (!out) {
                ok = false;
                failure = "Cannot write " + normal.string();
                break;
            }
        }
        out.close();
        if (!ok) {
            std::error_code ec;
            // Only the unfinished file is removed; entries extracted earlier stay on disk. The
            // error code keeps a failed removal from replacing the exception that explains the
            // real cause.
            fs::remove(normal, ec);
            throw System::IO::IOException(std::move(failure));
        }
    }
}

void Zip(const System::Collections::Generic::Dictionary<std::string, std::string>& sourceFile,
         std::string_view zipFilePath, std::string_view password) {
    const std::string zipPath(zipFilePath);
    {
        std::error_code ec;
        if (fs::exists(zipPath, ec)) fs::remove(zipPath);
    }
    int code = 0;
    zip_t* archive = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        ThrowZip("Cannot create the archive", zipPath, &error);
    }
    ArchiveCloser closer{archive};
    const std::string pass(password);
    for (const auto& [file, entryName] : sourceFile) {
        // Opened only when the archive is written: check now, so the error names the file.
        std::error_code ec;
        if (!fs::is_regular_file(file, ec))
            throw System::IO::FileNotFoundException(
                System::String::Format("Could not find file '{0}'.", fs::absolute(file).string()));
        // Length -1 takes the file from offset 0 to its end. Only the path is recorded here, so
        // the file must stay in place until zip_close reads it.
        zip_source_t* source = zip_source_file(archive, file.c_str(), 0, -1);
        if (!source) ThrowZip("Cannot add the file", file, zip_get_error(archive));
        // On success the archive takes ownership of the source; on failure it remains the caller's
        // and has to be freed. Adding does not overwrite, so two files given the same entry name
        // end in an IOException.
        const zip_int64_t index = zip_file_add(archive, entryName.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            ThrowZip("Cannot add the entry", entryName, zip_get_error(archive));
        }
        if (!pass.empty() &&
            zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, pass.c_str()) != 0)
            ThrowZip("Cannot encrypt the entry", entryName, zip_get_error(archive));
    }
    // This is where the source files are read, compressed and written, so most disk errors show up
    // here. The message is built first because its text belongs to the archive, which is discarded
    // when the exception leaves.
    if (zip_close(archive) != 0) {
        std::string message = System::String::Format("Cannot write the archive '{0}': {1}", zipPath,
                                                      zip_error_strerror(zip_get_error(archive)));
        std::error_code ec;
        fs::remove(zipPath, ec);
        throw System::IO::IOException(std::move(message));  // the closer discards it
    }
    closer.archive = nullptr;
}

// The comparison is strict and the tolerance absolute, so an epsilon of 0 is never met and NaN
// equals nothing. From 16 upwards neighbouring floats are about 0.0000019 apart, so with the
// default epsilon only identical values pass.
bool FloatEqual(float a, float b, float epsilon) { return std::abs(a - b) < epsilon; }

// With originalValue 7, a targetValue of 5 passes; with 6 it fails, since 5 & 6 is 4. A
// targetValue of 0 passes for every originalValue except 0.
bool BitCheck(int targetValue, int originalValue) {
    return originalValue != 0 && (targetValue & originalValue) == targetValue;
}

std::string TransferSize2SizeStr(long long size) {
    // 1048576 gives "1.00MB", while one byte less stays in the other branch and rounds to
    // "1024.00KB". 1536 gives "1.50KB".
    if (size > 1048575) return System::String::Format("{0:F2}MB", static_cast<float>(size) / 1048576.0f);
    return System::String::Format("{0:F2}KB", static_cast<float>(size) / 1024.0f);
}

void DebugCollectValue(const std::vector<const System::Object*>& ie, std::string_view fieldName) {
    for (std::size_t i = 0; i < ie.size(); ++i) {
        const int index = static_cast<int>(i);
        const System::Object* element = ie[i];
        // Without a member name a null element is logged with an empty text; with one, a null
        // element raises, because there is no object to take a type from.
        if (fieldName.empty()) {
            Engine::Debug::Log(System::String::Format("index = {0}, 文本: {1}", index,
                                                      element ? element->ToString() : std::string()));
            continue;
        }
        if (!element) throw System::NullReferenceException();
        // typeid on the dereferenced element gives its dynamic type, so a getter registered for a
        // base class is not found for a derived object.
        const std::type_index type(typeid(*element));
        const auto* property = DebugMembers::Find(type, fieldName, true);
        const auto* field = DebugMembers::Find(type, fieldName, false);
        if (!property && !field) {
            Engine::Debug::Log(System::String::Format("index={0} 找不到字段或属性: {1}", index, fieldName));
            // Ends the whole dump, not just this element; the lines of earlier elements have
            // already been logged.
            return;
        }
        Engine::Debug::Log(
            System::String::Format("index = {0}, 文本: {1}", index, property ? (*property)(*element) : (*field)(*element)));
    }
}

} // namespace BriskoTool

namespace PlatformDataHelper {
std::string EditorPreKey() { return Engine::Application::dataPath() + "->"; }
} // namespace PlatformDataHelper

} // namespace ModuleRuntime::HalvinTool
