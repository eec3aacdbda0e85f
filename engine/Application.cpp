/*
 * Keeps the process-wide application settings in one mutex-guarded record and serves them through
 * small getters and setters. The folder getters derive their paths from the stored data root and
 * create the folders on demand. Changes of focus, pause and quitting are recorded under the lock
 * first and announced after it is released, to components before subscribers, so handlers can
 * query the application freely. Initialize sets the main thread and the data root, and belongs
 * before code that depends on either.
 */
#include "engine/Application.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <boost/describe/enum_to_string.hpp>

#include "engine/Component.h"
#include "engine/Player.h"
#include "engine/PlayerPrefs.h"

namespace Engine {
namespace fs = std::filesystem;

namespace {

// The function-local static is set up on first use, so it works even from the load-time
// constructor, whatever the order of other globals. Being atomic, it can be read while Initialize
// replaces it.
std::atomic<std::thread::id>& MainThreadId() {
    static std::atomic<std::thread::id> id{std::this_thread::get_id()};
    return id;
}

// The engine library is loaded by the process's first thread; take it as the main thread
// unless Initialize names another.
[[gnu::constructor]] void CaptureMainThread() { MainThreadId(); }

// Each field is read and written under `mutex`. The initial values here are repeated in Reset, so
// a changed default has to be changed in both places.
struct State {
    std::mutex mutex;
    std::string root;
    RuntimePlatform platform = RuntimePlatform::LinuxPlayer;
    std::string version = "1.0.0";
    std::string identifier = "com.moduleruntime.player";
    std::string productName = "ModuleRuntime";
    NetworkReachability reachability = NetworkReachability::ReachableViaLocalAreaNetwork;
    int targetFrameRate = -1;
    bool quitting = false;
    int exitCode = 0;
    std::vector<std::string> openedUrls;
    bool focused = true;
    bool paused = false;
};

// An environment variable that is set but empty counts as unset. Otherwise the folder lies under
// the working directory, or under "." if that cannot be read.
std::string DefaultRoot() {
    if (const char* env = std::getenv("MODULERUNTIME_DATA_ROOT"); env && *env) return env;
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    return ((ec ? fs::path(".") : cwd) / "ModuleRuntimeData").string();
}

// Makes the path absolute, resolves dots and drops trailing slashes: "/data/x/../y/" becomes
// "/data/y", while "/" stays as it is. If the absolute form cannot be found, the given path is
// normalised instead.
std::string Absolute(std::string_view root) {
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(root), ec);
    if (ec) p = fs::path(root);
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// Never destroyed: other threads may still log or read paths while the process exits.
State& S() {
    static State* state = [] {
        auto* s = new State;
        s->root = Absolute(DefaultRoot());
        return s;
    }();
    return *state;
}

// Copies the root and releases the lock before touching the disk or logging, because a log handler
// may itself ask for a path and the mutex is not recursive. The path is returned even when
// creating the folder fails.
std::string Folder(std::string_view relative) {
    std::string root;
    {
        std::lock_guard lock(S().mutex);
        root = S().root;
    }
    fs::path p = fs::path(root) / fs::path(relative);
    std::error_code ec;
    fs::create_directories(p, ec);
    if (ec) Debug::LogError("Cannot create the folder " + p.string() + ": " + ec.message());
    return p.string();
}

// Returns a copy made under the lock, so the caller never holds a reference into the shared state.
template <typename T>
T Read(T State::*member) {
    std::lock_guard lock(S().mutex);
    return S().*member;
}

template <typename T, typename V>
void Write(T State::*member, V&& value) {
    std::lock_guard lock(S().mutex);
    S().*member = std::forward<V>(value);
}

} // namespace

// One list per thread, which is why it needs no lock.
std::vector<const void*>& Detail::RunningHandlers() {
    thread_local std::vector<const void*> running;
    return running;
}

void Detail::ReportHandlerException(std::exception_ptr error) { Debug::LogException(error); }

std::string ToString(RuntimePlatform platform) {
    return boost::describe::enum_to_string(platform, "Unknown");
}

// Accepts "--data-root dir" and "--data-root=dir"; the last one given wins and other arguments are
// ignored. On a missing folder it returns false with the root unchanged, though the calling thread
// has already become the main thread.
bool Application::Initialize(int argc, const char* const* argv) {
    MainThreadId().store(std::this_thread::get_id());
    std::string root;
    bool found = false;
    constexpr std::string_view option = "--data-root";
    for (int i = 1; i < argc && argv && argv[i]; ++i) {
        std::string_view arg = argv[i];
        if (arg == option) {
            if (i + 1 >= argc || !argv[i + 1] || !*argv[i + 1]) {
                Debug::LogError("--data-root needs a folder: --data-root <dir>");
                return false;
            }
            // Steps over the value so that it is not examined as an option itself.
            root = argv[++i];
            found = true;
        } else if (arg.substr(0, option.size() + 1) == "--data-root=") {
            root = std::string(arg.substr(option.size() + 1));
            if (root.empty()) {
                Debug::LogError("--data-root needs a folder: --data-root <dir>");
                return false;
            }
            found = true;
        }
    }
    Write(&State::root, Absolute(found ? root : DefaultRoot()));
    return true;
}

std::string Application::DataRoot() { return Read(&State::root); }

void Application::SetDataRoot(std::string_view root) {
    if (root.empty()) {
        Debug::LogError("Application data root cannot be empty; keeping " + DataRoot());
        return;
    }
    // A relative root is resolved now, so a later change of the working directory does not move
    // it.
    Write(&State::root, Absolute(root));
}

std::string Application::dataPath() { return Folder("Data"); }
std::string Application::streamingAssetsPath() { return Folder("Data/StreamingAssets"); }
std::string Application::persistentDataPath() { return Folder("PersistentData"); }
std::string Application::temporaryCachePath() { return Folder("Cache"); }

RuntimePlatform Application::platform() { return Read(&State::platform); }
void Application::SetPlatform(RuntimePlatform platform) { Write(&State::platform, platform); }

bool Application::isEditor() {
    switch (platform()) {
    case RuntimePlatform::OSXEditor:
    case RuntimePlatform::WindowsEditor:
    case RuntimePlatform::LinuxEditor: return true;
    default: return false;
    }
}

bool Application::isMobilePlatform() {
    auto p = platform();
    return p == RuntimePlatform::Android || p == RuntimePlatform::IPhonePlayer;
}

std::string Application::version() { return Read(&State::version); }
void Application::SetVersion(std::string_view v) { Write(&State::version, std::string(v)); }
std::string Application::identifier() { return Read(&State::identifier); }
void Application::SetIdentifier(std::string_view v) { Write(&State::identifier, std::string(v)); }
std::string Application::productName() { return Read(&State::productName); }
void Application::SetProductName(std::string_view v) { Write(&State::productName, std::string(v)); }

NetworkReachability Application::internetReachability() { return Read(&State::reachability); }
void Application::SetInternetReachability(NetworkReachability r) { Write(&State::reachability, r); }

int Application::targetFrameRate() { return Read(&State::targetFrameRate); }
int Detail::ApplicationTargetFrameRate() { return Application::targetFrameRate(); }
void Application::SetTargetFrameRate(int frameRate) { Write(&State::targetFrameRate, frameRate); }

// Only the first call acts: after Quit(3), a Quit(0) from a quit handler returns at once and the
// exit code stays 3.
void Application::Quit(int exitCode) {
    bool first = false;
    {
        std::lock_guard lock(S().mutex);
        if (!S().quitting) {
            S().quitting = true;
            S().exitCode = exitCode;
            first = true;
        }
    }
    if (!first) return;
    MonoBehaviour::BroadcastApplicationQuit();
    quitting().Invoke();
    // Saving after the handlers includes preferences they have just written; the player is asked
    // to stop last.
    PlayerPrefs::Save();
    Player::RequestQuit();
}

bool Application::isQuitting() { return Read(&State::quitting); }
int Application::exitCode() { return Read(&State::exitCode); }

// Allocated once and never deleted, like the other callback lists here, so objects destroyed
// during process exit can still unsubscribe.
CallbackList<>& Application::quitting() {
    static auto* list = new CallbackList<>;
    return *list;
}

// Records and logs the address without opening it.
void Application::OpenURL(std::string_view url) {
    {
        std::lock_guard lock(S().mutex);
        S().openedUrls.emplace_back(url);
    }
    Debug::Log("Application.OpenURL: " + std::string(url));
}

std::vector<std::string> Application::OpenedURLs() { return Read(&State::openedUrls); }

bool Application::isFocused() { return Read(&State::focused); }
bool Application::isPaused() { return Read(&State::paused); }

void Application::SetFocus(bool focused) {
    {
        std::lock_guard lock(S().mutex);
        // Setting the same value again notifies nobody; SetPause follows the same rule.
        if (S().focused == focused) return;
        S().focused = focused;
    }
    MonoBehaviour::BroadcastApplicationFocus(focused);
    focusChanged().Invoke(focused);
}

void Application::SetPause(bool paused) {
    {
        std::lock_guard lock(S().mutex);
        if (S().paused == paused) return;
        S().paused = paused;
    }
    MonoBehaviour::BroadcastApplicationPause(paused);
    pauseChanged().Invoke(paused);
}

CallbackList<bool>& Application::focusChanged() {
    static auto* list = new CallbackList<bool>;
    return *list;
}

CallbackList<bool>& Application::pauseChanged() {
    static auto* list = new CallbackList<bool>;
    return *list;
}

LogCallbacks& Application::logMessageReceived() {
    static auto* list = new LogCallbacks;
    return *list;
}

LogCallbacks& Application::logMessageReceivedThreaded() {
    static auto* list = new LogCallbacks;
    return *list;
}

bool Application::IsMainThread() { return MainThreadId().load() == std::this_thread::get_id(); }

// Restores the starting values and reads the default root afresh, so a changed environment
// variable or working directory takes effect. Callback subscriptions are not removed here.
void Application::Reset() {
    std::lock_guard lock(S().mutex);
    State& s = S();
    s.root = Absolute(DefaultRoot());
    s.platform = RuntimePlatform::LinuxPlayer;
    s.version = "1.0.0";
    s.identifier = "com.moduleruntime.player";
    s.productName = "ModuleRuntime";
    s.reachability = NetworkReachability::ReachableViaLocalAreaNetwork;
    s.targetFrameRate = -1;
    s.quitting = false;
    s.exitCode = 0;
    s.openedUrls.clear();
    s.focused = true;
    s.paused = false;
    SetIsPlaying(true);
}

} // namespace Engine
