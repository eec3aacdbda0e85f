/*
 * Keeps one process-wide set of folder paths, filled from the engine's application paths the first
 * time an accessor runs. Accessors go through fields(), which checks an atomic flag and takes the
 * lock only while that flag is unset, then return a reference into the shared storage. An explicit
 * init call takes the same route, and a test reset clears both the values and the flag.
 */
#include "core/Define/DirDefine.h"

#include <atomic>
#include <filesystem>
#include <mutex>

#include "engine/Application.h"

namespace ModuleRuntime {

namespace {

struct Fields {
    PathConst Editor;
    PathConst Runtime;
    std::string INTERNAL_DATA_DIR;
    std::string DOCUMENT_DIR;
    std::string DBGLOG_DIR;
    std::optional<std::string> ROOT_DIR;
    std::optional<std::string> EDITOR_MAP_CONFIG_DIR;
    std::optional<std::string> UIEditorTransLateOutPath;
    std::optional<std::string> SCENE_DIR;
    std::string UserPersistentDataPath;
    bool IsDirDefineInit = false;
    std::string ConfigDir;
    std::optional<std::string> DeviceMapPath;
    std::string AssetBundlesPath;
    std::string DeviceConfigPath;
};

struct Storage {
    std::recursive_mutex lock;
    std::atomic<bool> staticInitDone{false};
    Fields fields;
};

// A function-local static is built on the first call, and C++ makes that thread-safe, so static
// initialisers in other source files can already use it.
Storage& storage() {
    static Storage s;
    return s;
}

// Sets the fields as the table of folders says; the caller holds the lock.
void InitLocked(Fields& f) {
    // A caller can set this flag to false through IsDirDefineInit(); the next InitDirDefine() then
    // sets the folders again. The optional fields and DeviceConfigPath are not assigned here and
    // keep their values.
    if (f.IsDirDefineInit) return;
    f.Editor = PathConst{};
    f.Runtime = PathConst{};
    f.INTERNAL_DATA_DIR = Engine::Application::streamingAssetsPath();
    f.DOCUMENT_DIR = Engine::Application::persistentDataPath();
    f.DBGLOG_DIR = f.DOCUMENT_DIR;
    f.UserPersistentDataPath = (std::filesystem::path(f.DOCUMENT_DIR) / "User").string();
    f.ConfigDir = "Config";
    f.AssetBundlesPath = "AssetBundles";
    // Reads Editor, so it must come after Editor is assigned.
    for (auto field : PathConst::TextFields) f.Runtime.*field = DirDefine::GetRuntimeAssetPath(f.Editor.*field);
    // Set last: if an earlier step throws, both flags stay false and the next access tries again.
    f.IsDirDefineInit = true;
}

// The static initialisation: runs once before the first field is read (again after a
// reset). It is marked done only once the fields are set, so that another thread never
// reads them half-made.
Fields& fields() {
    Storage& s = storage();
    // This acquire pairs with the release store below: a thread that sees true also sees the
    // finished fields, without locking.
    if (!s.staticInitDone.load(std::memory_order_acquire)) {
        std::lock_guard lock(s.lock);
        // Another thread may have finished while this one waited for the lock. Relaxed is enough
        // because the mutex already orders the two.
        if (!s.staticInitDone.load(std::memory_order_relaxed)) {
            s.fields.DeviceConfigPath.clear();
            InitLocked(s.fields);
            s.staticInitDone.store(true, std::memory_order_release);
        }
    }
    return s.fields;
}

} // namespace

// The lock covers initialisation only. An assignment through a returned reference changes the
// shared value directly, with no lock held.
PathConst& DirDefine::Editor() { return fields().Editor; }
PathConst& DirDefine::Runtime() { return fields().Runtime; }
std::string& DirDefine::INTERNAL_DATA_DIR() { return fields().INTERNAL_DATA_DIR; }
std::string& DirDefine::DOCUMENT_DIR() { return fields().DOCUMENT_DIR; }
std::string& DirDefine::DBGLOG_DIR() { return fields().DBGLOG_DIR; }
std::optional<std::string>& DirDefine::ROOT_DIR() { return fields().ROOT_DIR; }
std::optional<std::string>& DirDefine::EDITOR_MAP_CONFIG_DIR() { return fields().EDITOR_MAP_CONFIG_DIR; }
std::optional<std::string>& DirDefine::UIEditorTransLateOutPath() { return fields().UIEditorTransLateOutPath; }
std::optional<std::string>& DirDefine::SCENE_DIR() { return fields().SCENE_DIR; }
std::string& DirDefine::UserPersistentDataPath() { return fields().UserPersistentDataPath; }
bool& DirDefine::IsDirDefineInit() { return fields().IsDirDefineInit; }
std::string& DirDefine::ConfigDir() { return fields().ConfigDir; }
std::optional<std::string>& DirDefine::DeviceMapPath() { return fields().DeviceMapPath; }
std::string& DirDefine::AssetBundlesPath() { return fields().AssetBundlesPath; }
std::string& DirDefine::DeviceConfigPath() { return fields().DeviceConfigPath; }

void DirDefine::InitDirDefine() {
    // Before any field was read the static initialisation comes first, and it does this.
    fields();
    Storage& s = storage();
    std::lock_guard lock(s.lock);
    // Returns at once after a normal first use, since fields() has already set IsDirDefineInit.
    InitLocked(s.fields);
}

std::string DirDefine::GetRuntimeAssetPath(std::string_view fullPath) {
    static constexpr std::string_view assets = "Assets/";
    std::string result;
    result.reserve(fullPath.size());
    std::size_t pos = 0;
    for (;;) {
        // Matches anywhere, not just at the start. "Assets/UI/Assets/Main.asset" hits at 0 and 10,
        // keeps "UI/" and "Main.asset", and ends as "UI/Main".
        std::size_t hit = fullPath.find(assets, pos);
        if (hit == std::string_view::npos) break;
        result.append(fullPath.substr(pos, hit - pos));
        pos = hit + assets.size();
    }
    result.append(fullPath.substr(pos));
    // Searches the whole path, folders included: "Assets/v1.2/Main" gives "v1". Without a dot
    // nothing is cut.
    std::size_t dot = result.rfind('.');
    if (dot != std::string::npos) result.resize(dot);
    return result;
}

void DirDefine::ResetForTests() {
    Storage& s = storage();
    std::lock_guard lock(s.lock);
    // Assigned in place, so references handed out earlier still point at the live fields.
    s.fields = Fields{};
    s.staticInitDone.store(false, std::memory_order_release);
}

} // namespace ModuleRuntime
