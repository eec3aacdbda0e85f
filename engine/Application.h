#pragma once
// The running application as the engine reports it: platform, identity, the data folders
// (all under one data root), reachability, quitting, URLs, focus and pause, and the log
// callbacks. Everything here can be set by the host or a test.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/describe/enum.hpp>

#include "engine/Debug.h"

namespace Engine {

enum class RuntimePlatform {
    OSXEditor = 0,
    OSXPlayer = 1,
    WindowsPlayer = 2,
    WindowsEditor = 7,
    IPhonePlayer = 8,
    Android = 11,
    LinuxPlayer = 13,
    LinuxEditor = 16,
    WebGLPlayer = 17,
};
BOOST_DESCRIBE_ENUM(RuntimePlatform, OSXEditor, OSXPlayer, WindowsPlayer, WindowsEditor, IPhonePlayer,
                    Android, LinuxPlayer, LinuxEditor, WebGLPlayer)

// The platform's own name ("Android", "IPhonePlayer", "WebGLPlayer"...).
std::string ToString(RuntimePlatform platform);

enum class NetworkReachability {
    NotReachable = 0,
    ReachableViaCarrierDataNetwork = 1,
    ReachableViaLocalAreaNetwork = 2,
};
BOOST_DESCRIBE_ENUM(NetworkReachability, NotReachable, ReachableViaCarrierDataNetwork,
                    ReachableViaLocalAreaNetwork)

using CallbackToken = std::uint64_t;

namespace Detail {
// The handlers running on this thread, so that a handler may unsubscribe itself (or be
// unsubscribed from inside another handler) without waiting for its own call to end.
std::vector<const void*>& RunningHandlers();
void ReportHandlerException(std::exception_ptr error);
} // namespace Detail

// A list of handlers that any thread may invoke. Subscribe returns a token; Unsubscribe
// removes that handler and, once it returns, the handler is never called again and no call
// of it is still running on another thread, so its captures may be destroyed right after.
// A handler that throws is logged; the others still run.
template <typename... Args>
class CallbackList {
public:
    using Handler = std::function<void(Args...)>;

    CallbackList() = default;
    CallbackList(const CallbackList&) = delete;
    CallbackList& operator=(const CallbackList&) = delete;

    // An empty handler is refused with token 0.
    CallbackToken Subscribe(Handler handler) {
        if (!handler) return 0;
        auto entry = std::make_shared<Entry>();
        entry->handler = std::move(handler);
        std::lock_guard lock(_mutex);
        entry->token = ++_lastToken;
        auto next = _entries ? std::make_shared<List>(*_entries) : std::make_shared<List>();
        next->push_back(entry);
        _entries = std::move(next);
        return entry->token;
    }

    // False when the token is not (or no longer) subscribed.
    bool Unsubscribe(CallbackToken token) {
        std::shared_ptr<Entry> removed;
        {
            std::lock_guard lock(_mutex);
            if (!_entries) return false;
            auto next = std::make_shared<List>();
            next->reserve(_entries->size());
            for (const auto& e : *_entries) {
                if (e->token == token && !removed) removed = e;
                else next->push_back(e);
            }
            if (!removed) return false;
            _entries = std::move(next);
        }
        removed->removed.store(true);
        WaitForOtherCalls(*removed);
        return true;
    }

    void Clear() {
        std::shared_ptr<const List> old;
        {
            std::lock_guard lock(_mutex);
            old = std::move(_entries);
        }
        if (!old) return;
        for (const auto& e : *old) e->removed.store(true);
        for (const auto& e : *old) WaitForOtherCalls(*e);
    }

    std::size_t Count() const {
        std::lock_guard lock(_mutex);
        return _entries ? _entries->size() : 0;
    }

    void Invoke(Args... args) const {
        std::shared_ptr<const List> entries;
        {
            std::lock_guard lock(_mutex);
            entries = _entries;
        }
        if (!entries) return;
        auto& running = Detail::RunningHandlers();
        for (const auto& e : *entries) {
            if (e->removed.load()) continue;
            e->inflight.fetch_add(1);
            // Checked again after counting ourselves in: an Unsubscribe that has already set
            // the flag is either waiting for this count or has seen it at zero and returned.
            if (!e->removed.load()) {
                running.push_back(e.get());
                try {
                    e->handler(args...);
                } catch (...) {
                    Detail::ReportHandlerException(std::current_exception());
                }
                running.pop_back();
            }
            if (e->inflight.fetch_sub(1) == 1) e->inflight.notify_all();
        }
    }

private:
    struct Entry {
        Handler handler;
        CallbackToken token = 0;
        std::atomic<bool> removed{false};
        std::atomic<int> inflight{0};
    };
    using List = std::vector<std::shared_ptr<Entry>>;

    static void WaitForOtherCalls(Entry& entry) {
        int mine = 0;
        for (const void* p : Detail::RunningHandlers())
            if (p == &entry) ++mine;
        for (;;) {
            int now = entry.inflight.load();
            if (now <= mine) return;
            entry.inflight.wait(now);
        }
    }

    mutable std::mutex _mutex;
    std::shared_ptr<const List> _entries;
    CallbackToken _lastToken = 0;
};

// (condition, stack trace, type), as the engine hands log lines to its listeners.
using LogCallbacks = CallbackList<const std::string&, const std::string&, LogType>;

class Application {
public:
    // Reads "--data-root <dir>" (or "--data-root=<dir>"); without it the environment's
    // MODULERUNTIME_DATA_ROOT, else "ModuleRuntimeData" under the current folder. The
    // calling thread becomes the main thread. Other arguments are left to the caller.
    // False, with an error line, when the option has no folder; the root is then unchanged.
    static bool Initialize(int argc, const char* const* argv);

    // Every data folder lives under this root; folders are created when first asked for.
    static std::string DataRoot();
    static void SetDataRoot(std::string_view root);

    static std::string dataPath();
    static std::string streamingAssetsPath();
    static std::string persistentDataPath();
    static std::string temporaryCachePath();

    static RuntimePlatform platform();
    static void SetPlatform(RuntimePlatform platform);
    static bool isEditor();
    static bool isMobilePlatform();

    static std::string version();
    static void SetVersion(std::string_view version);
    static std::string identifier();
    static void SetIdentifier(std::string_view identifier);
    static std::string productName();
    static void SetProductName(std::string_view name);

    static NetworkReachability internetReachability();
    static void SetInternetReachability(NetworkReachability reachability);

    // Paces the real-time player from the next frame (-1, the start-up value, or 0: as fast
    // as possible); the deterministic player does not sleep.
    static int targetFrameRate();
    static void SetTargetFrameRate(int frameRate);

    // Once per run: OnApplicationQuit to the script components, then `quitting`, then the
    // player preferences are saved and the player loop is asked to stop after this frame.
    // Main thread.
    static void Quit(int exitCode = 0);
    static bool isQuitting();
    static int exitCode();
    static CallbackList<>& quitting();

    // Recorded and logged, never handed to a shell or another process.
    static void OpenURL(std::string_view url);
    static std::vector<std::string> OpenedURLs();

    static bool isFocused();
    static bool isPaused();
    // The host reports focus and pause changes; script components (OnApplicationFocus,
    // OnApplicationPause) and then listeners hear only real changes. Main thread.
    static void SetFocus(bool focused);
    static void SetPause(bool paused);
    static CallbackList<bool>& focusChanged();
    static CallbackList<bool>& pauseChanged();

    // Lines logged on the main thread, delivered there. Lines from other threads are
    // queued and delivered on the main thread by Debug::DeliverQueuedMessages().
    static LogCallbacks& logMessageReceived();
    // Every line, on the thread that logged it, at once.
    static LogCallbacks& logMessageReceivedThreaded();

    static bool IsMainThread();

    // True in a running player (the default); false where editor tools run outside play.
    static bool isPlaying();
    static void SetIsPlaying(bool playing);

    // Back to the start-up values (root from the environment or the default); subscriptions
    // are kept.
    static void Reset();
};

} // namespace Engine
