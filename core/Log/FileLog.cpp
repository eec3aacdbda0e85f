/*
 * Queues log lines from many threads and lets one writer thread append them to a file, and asks an
 * FTP server to make a folder. A producer stamps a message with time and frame and pushes it into
 * its thread's shard; the writer swaps the shards out, merges them by time, lays out the text and
 * appends it in one batch. Startup opens the shards before it subscribes to engine logs and starts
 * the writer; ShutDown unsubscribes, closes the shards, then wakes and joins the writer. Both hold
 * the control lock throughout, while the queues rely on the shard locks. The FTP part shares none
 * of this state.
 */
#include "core/Log/FileLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include <curl/curl.h>

#include "core/Log/CommonLog.h"
#include "core/ReferencePool/SpinLock.h"
#include "core/TimeMgr/TimeManager.h"
#include "engine/Application.h"
#include "engine/Time.h"
#include "runtime/Exception.h"
#include "runtime/Format.h"

namespace ModuleRuntime::Log {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

// Stack frames of the log machinery itself: the engine's log class and the facade.
constexpr std::string_view IGNORE_LINE_STR[] = {"Engine.Debug", "CommonLog"};

// Lock order is control first, then either sleepLock or one shard lock. The writer takes sleepLock
// and the shard locks in separate scopes and never takes control, because ShutDown joins it while
// holding control.
struct State {
    std::mutex control;  // Startup, ShutDown and the reset, one at a time

    // The queue, in shards so that producers on several threads rarely meet: a thread always
    // queues into the same shard, so its lines keep their order, and the writer interleaves
    // the shards by time. A shard's lock is held for a push or a swap only, so it spins.
    struct alignas(64) Shard {
        Detail::SpinLock lock;
        std::vector<FileLog::Message> queue;
        bool accepting = false;  // producers may queue
    };
    // Threads beyond the eighth share shards: the ninth to ask gets the same one as the first.
    // That costs contention only, since each thread still stays in one shard.
    static constexpr std::size_t ShardCount = 8;
    std::array<Shard, ShardCount> shards;
    std::atomic<unsigned> nextShard{0};

    // The writer's sleep between batches, cut short by ShutDown.
    std::mutex sleepLock;
    std::condition_variable wake;
    bool shutdowned = false;  // the writer ends after its next batch

    bool started = false;  // Startup has run in this process
    // These two flags are atomic because Log, LogCustom and IsEnable read them without the control
    // lock.
    std::atomic<bool> initError{false};
    std::atomic<bool> isEnable{false};
    std::thread thread;
    // Zero means not subscribed; Startup's error path and ShutDown both test for it before
    // unsubscribing.
    Engine::CallbackToken handlerToken = 0;

    // Written under control, and the name and path getters lock it to copy them. The writer gets
    // its own copy of the path instead.
    std::string FILE_DIR;
    std::string FILE_PATH;
    Clock::time_point StartTime;
};

// The state is allocated once and never deleted, so threads and static destructors that still log
// while the process exits find it alive.
State& S() {
    static auto* state = new State;
    return *state;
}

// The shard is picked at a thread's first line and cached for the thread's life. The counter may
// wrap without harm, because 8 divides the range of unsigned.
State::Shard& ThisThreadsShard() {
    thread_local State::Shard* shard = &S().shards[S().nextShard.fetch_add(1) % State::ShardCount];
    return *shard;
}

// The accepting flag is tested under the same lock as the push, so once a shard has been closed no
// late line can slip into it.
void Enqueue(FileLog::Message&& message) {
    State::Shard& shard = ThisThreadsShard();
    std::lock_guard lock(shard.lock);
    if (!shard.accepting) return;
    shard.queue.push_back(std::move(message));
}

// Opens or closes every shard; a closed shard's lines are dropped.
void SetAccepting(State& s, bool accepting) {
    for (auto& shard : s.shards) {
        // Declared before the lock guard, so it is destroyed after the unlock: freeing a long
        // queue's strings does not keep other threads spinning.
        std::vector<FileLog::Message> dropped;
        std::lock_guard lock(shard.lock);
        shard.accepting = accepting;
        if (!accepting) dropped.swap(shard.queue);
    }
}

// Uses localtime_r, which fills the caller's own struct, because producers, the writer and the
// name getters may convert times at once.
std::tm LocalTime(Clock::time_point time) {
    std::time_t t = Clock::to_time_t(time);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// Pads with zeros to at least the given width and never cuts: 7 at width 2 gives "07", 123 at
// width 2 gives "123". Negative values are written as 0. The digits come out lowest first and are
// then copied in reverse.
void AppendDigits(std::string& out, int value, int width) {
    char buf[16];
    int n = 0;
    unsigned v = static_cast<unsigned>(value < 0 ? 0 : value);
    do {
        buf[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && n < 16);
    for (int i = n; i < width; ++i) out.push_back('0');
    while (n > 0) out.push_back(buf[--n]);
}

void AppendInt(std::string& out, std::int64_t value) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    out.append(buf, end);
}

// Lays out lines; keeps the last second's local-time text and the path-to-name splits.
class LineWriter {
public:
    void Append(std::string& out, const FileLog::Message& m) {
        AppendTime(out, m.realTime);
        AppendInt(out, m.frame);
        switch (m.messageType) {
        case FileLog::MessageType::Default:
            out.push_back('|');
            if (m.callFilePath) out.append(FileName(*m.callFilePath));
            out.push_back(':');
            AppendInt(out, m.callFileLine);
            break;
        case FileLog::MessageType::Engine: {
            out.push_back('|');
            // For an unknown type the level is null and only the '|' is written.
            if (const char* level = FileLog::GetEngineLogLevel(m.engineLogType)) out.append(level);
            // The view points into the message's own trace string, so it is good only while the
            // message lives. The scan is done here, at layout time, and not on the thread that
            // logged.
            std::string_view frame = m.callFilePath ? FileLog::FindFirstStackFrame(*m.callFilePath) : std::string_view();
            if (!frame.empty()) {
                out.push_back('|');
                out.append(frame);
            }
            break;
        }
        case FileLog::MessageType::Custom: break;
        }
        if (m.content) {
            out.push_back('|');
            out.append(*m.content);
        }
        out.push_back('\n');
    }

private:
    void AppendTime(std::string& out, Clock::time_point time) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
        // Rounds down also before the epoch, so that the millisecond part stays within 0 to 999.
        // For -1 ms the second is (-1 - 999) / 1000 = -1 and the rest is -1 + 1000 = 999; plain
        // division would give second 0 and a negative rest.
        std::int64_t seconds = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
        // The empty test is needed for the first line: _second starts at 0, which is itself a
        // valid second.
        if (seconds != _second || _secondText.empty()) {
            std::tm tm = LocalTime(Clock::time_point(std::chrono::seconds(seconds)));
            _second = seconds;
            _secondText.clear();
            AppendDigits(_secondText, tm.tm_mon + 1, 2);
            _secondText.push_back('/');
            AppendDigits(_secondText, tm.tm_mday, 2);
            _secondText.push_back(' ');
            AppendDigits(_secondText, tm.tm_hour, 2);
            _secondText.push_back(':');
            AppendDigits(_secondText, tm.tm_min, 2);
            _secondText.push_back(':');
            AppendDigits(_secondText, tm.tm_sec, 2);
        }
        out.push_back('[');
        out.append(_secondText);
        out.push_back('.');
        AppendDigits(out, static_cast<int>(ms - seconds * 1000), 3);
        out.push_back(']');
    }

    // Caches one entry per distinct path, so "a/b/Foo.cpp" is cut to "Foo.cpp" once. A path
    // without '/' is its own name. The returned reference survives later insertions, since
    // unordered_map does not move its elements.
    const std::string& FileName(const std::string& path) {
        auto it = _names.find(path);
        if (it != _names.end()) return it->second;
        std::size_t cut = path.rfind('/');
        return _names.emplace(path, cut == std::string::npos ? path : path.substr(cut + 1)).first->second;
    }

    std::int64_t _second = 0;
    std::string _secondText;
    std::unordered_map<std::string, std::string> _names;
};

// Takes the error from errno, so it must directly follow the system call it checks.
void CheckIo(bool ok, const char* what, const std::string& path) {
    if (!ok) throw std::system_error(errno, std::generic_category(), std::string(what) + " " + path);
}

// One open, append, size check and close per batch. Whole lines go in at the end of the file
// (O_APPEND), so nothing written before is touched.
void WriteBatch(const std::string& path, const std::string& lines) {
    // Creates the file if it is absent, so the log file first appears with the first batch and not
    // at Startup.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    CheckIo(fd >= 0, "cannot open", path);
    // Closes the descriptor on every way out, including the throws from CheckIo below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const char* p = lines.data();
    std::size_t left = lines.size();
    // write may take only part of the buffer, so the loop goes on from where it stopped. An
    // interrupted call is repeated; a result of 0 counts as a failure, or the loop could spin
    // forever.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        CheckIo(n > 0, "cannot write", path);
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    struct stat st{};
    CheckIo(::fstat(fd, &st) == 0, "cannot read the size of", path);
    // The limit is checked after the write, so a file can exceed it by up to one batch. A file of
    // exactly MAX_FILE_BYTE is kept.
    if (st.st_size > FileLog::MAX_FILE_BYTE) {
        // Queued like any engine line, so it opens the emptied file.
        CommonLog::Log(MAuthor::Orvik, "event log file size out of range, clear");
        CheckIo(::ftruncate(fd, 0) == 0, "cannot empty", path);
    }
}

// Must run inside a catch block, because it reads the current exception. The shards are closed
// first, so the line logged here is not queued for a writer that is about to end.
void Fail(State& s) {
    SetAccepting(s, false);
    Engine::Debug::LogException(std::current_exception());
}

// Lays out the shards' lines, oldest first; each shard keeps its own order.
void AppendMerged(LineWriter& writer, std::string& out, std::array<std::vector<FileLog::Message>, State::ShardCount>& batches) {
    // next[i] is the index of the first line of batch i not yet written; a batch is used up when
    // it reaches the batch's size.
    std::array<std::size_t, State::ShardCount> next{};
    for (;;) {
        std::size_t pick = State::ShardCount;
        for (std::size_t i = 0; i < State::ShardCount; ++i) {
            if (next[i] >= batches[i].size()) continue;
            // Compares only the heads of the batches. With times 10 and 30 in shard 0 and 20 in
            // shard 1 the order is 10, 20, 30. Equal times go to the lower shard, and a clock set
            // back cannot reorder lines within a shard. Merging covers one batch, so a later batch
            // may still hold a slightly older time.
            if (pick == State::ShardCount || batches[i][next[i]].realTime < batches[pick][next[pick]].realTime) pick = i;
        }
        if (pick == State::ShardCount) break;
        writer.Append(out, batches[pick][next[pick]++]);
    }
    // The storage goes back to the shards at the next swap; a burst's is not kept for good.
    for (auto& b : batches) {
        // The bound counts messages, not bytes. Either way the vector ends up empty, which the
        // writer relies on when it swaps it into a shard.
        if (b.capacity() > 65536)
            std::vector<FileLog::Message>().swap(b);
        else
            b.clear();
    }
}

// The path is passed by value so that the thread needs no access to FILE_PATH, which is guarded by
// control.
void WriterMain(std::string path) {
    State& s = S();
    std::array<std::vector<FileLog::Message>, State::ShardCount> batches;
    std::string text;
    LineWriter writer;
    for (;;) {
        bool last;
        {
            std::unique_lock sleep(s.sleepLock);
            // The predicate is tested before sleeping and again after each wake-up, so a shutdown
            // flagged before the wait ends it at once and a spurious wake-up does not.
            s.wake.wait_for(sleep, std::chrono::milliseconds(200), [&s] { return s.shutdowned; });
            // Read before the shards are emptied. ShutDown closes the shards before it sets the
            // flag, so a true value here means that no further line can arrive after the swap
            // below.
            last = s.shutdowned;
        }
        // After ShutDown closed the shards, this takes everything queued before it.
        bool any = false;
        for (std::size_t i = 0; i < State::ShardCount; ++i) {
            std::lock_guard lock(s.shards[i].lock);
            // Trades an empty vector for the full one, so a producer waits for a pointer swap at
            // most and never for layout or disk.
            batches[i].swap(s.shards[i].queue);
            any = any || !batches[i].empty();
        }
        if (any) {
            text.clear();
            try {
                AppendMerged(writer, text, batches);
                WriteBatch(path, text);
            } catch (...) {
                // The batch in hand is lost. The thread ends here but stays joinable, so ShutDown
                // still joins it.
                Fail(s);
                return;
            }
            // A burst's buffer is kept for the next one, up to a bound.
            if (text.capacity() > (std::size_t{64} << 20)) std::string().swap(text);
        }
        if (last) return;
    }
}

// A negative published count means there is none to use, and the engine's own counter is asked
// instead.
int EngineLineFrame() {
    int published = TimeMgr::TimeManager::PublishedFrameCount();
    return published >= 0 ? published : Engine::Time::frameCount();
}

// Called on whichever thread logged, so it only copies and queues. The whole trace travels in
// callFilePath; the writer later picks the frame from it.
void OnEngineLog(const std::string& text, const std::string& trace, Engine::LogType type) {
    FileLog::Message m;
    m.realTime = Clock::now();
    m.frame = EngineLineFrame();
    m.content = text;
    m.callFilePath = trace;
    m.callFileLine = 0;
    m.messageType = FileLog::MessageType::Engine;
    m.engineLogType = type;
    Enqueue(std::move(m));
}

// Only regular files that start with FILE_NAME and end in ".log" are touched; other files in the
// folder stay. Errors are thrown to Startup.
void DeleteOldFiles(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::string name = entry.path().filename().string();
        // The length test comes first, because size() - 4 would wrap around for a shorter name.
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".log") != 0) continue;
        // rfind with position 0 can match only at the start, so this is a prefix test.
        if (name.rfind(FileLog::FILE_NAME, 0) != 0) continue;
        files.push_back(entry.path().string());
    }
    // Names carry the start time, so the newest sort first.
    std::sort(files.begin(), files.end(), std::greater<>());
    // Keeps indexes 0 to 3, leaving room for this run's file as the fifth. With seven old files,
    // indexes 4, 5 and 6 are removed.
    for (std::size_t i = FileLog::MAX_FILE_COUNT - 1; i < files.size(); ++i) fs::remove(files[i]);
}

} // namespace

// --- the frame scan ------------------------------------------------------------------------

// The first "(at …)" part, in the trace's order, whose file name and line (the text after the
// last '/' inside it) names neither the engine's log class nor the facade. As the pattern
// "\(at .+?([^\/]*?)\)" reads it: after "(at " at least one character other than a line
// break, then the shortest tail without '/' up to the first ')'. One pass over the trace.
std::string_view FileLog::FindFirstStackFrame(std::string_view trace) noexcept {
    static constexpr std::string_view open = "(at ";
    const std::size_t n = trace.size();
    std::size_t from = 0;
    std::size_t close = 0, slash = std::string_view::npos, slashScanned = 0;
    bool haveClose = false;
    std::size_t newline = 0;
    bool haveNewline = false;
    // In "(at Log/CommonLog.cs:12)\n(at Game/Foo.cpp:88)" the first group is "CommonLog.cs:12",
    // which is ignored; the scan goes on after its ')' and returns "Foo.cpp:88". The result is a
    // view into the trace.
    while (from < n) {
        std::size_t at = trace.find(open, from);
        if (at == std::string_view::npos) return {};
        const std::size_t s = at + open.size();
        // The first ')' after the first character of ".+?".
        if (!haveClose || close < s + 1) {
            // The search starts one past s because ".+?" must take at least one character. A
            // cached close at or beyond s + 1 is still the first one, since the starts only move
            // forward.
            std::size_t c = s + 1 <= n ? trace.find(')', s + 1) : std::string_view::npos;
            if (c == std::string_view::npos) return {};  // no later start can close either
            close = c;
            haveClose = true;
        }
        // The last '/' before that ')', scanning only what was not scanned before.
        std::size_t scanFrom = std::max(slashScanned, s + 1);
        for (std::size_t i = close; i > scanFrom;) {
            --i;
            if (trace[i] == '/') {
                slash = i;
                break;
            }
        }
        // Everything up to this ')' has now been searched, which keeps the whole scan linear even
        // when many "(at " share one ')'.
        slashScanned = close;
        if (!haveNewline || newline < s) {
            std::size_t nl = trace.find('\n', s);
            newline = nl == std::string_view::npos ? n : nl;
            haveNewline = true;
        }
        // A slash remembered from an earlier part lies before s and is ignored. Without a usable
        // slash the group starts after the one character ".+?" must take.
        const std::size_t groupStart = (slash != std::string_view::npos && slash > s) ? slash + 1 : s + 1;
        // Only the part before the group must be free of line breaks; the group itself may contain
        // one.
        if (groupStart <= newline) {
            std::string_view group = trace.substr(groupStart, close - groupStart);
            bool ignored = false;
            for (auto word : IGNORE_LINE_STR) ignored = ignored || group.find(word) != std::string_view::npos;
            if (!ignored) return group;
            // This part matched but is ignored, so the search resumes after it, as successive
            // pattern matches would.
            from = close + 1;
        } else {
            // No match can begin at this "(at ", but a later one may begin before the same ')', so
            // only one character is skipped.
            from = at + 1;
        }
    }
    return {};
}

// --- lines -----------------------------------------------------------------------------------

void FileLog::AppendLine(std::string& out, const Message& message) {
    // A fresh writer for each call keeps this free of shared state, at the price of the caches.
    LineWriter writer;
    writer.Append(out, message);
}

const char* FileLog::GetEngineLogLevel(Engine::LogType kind) noexcept {
    switch (kind) {
    case Engine::LogType::Error: return "[Error]";
    case Engine::LogType::Assert: return "[Assert]";
    case Engine::LogType::Warning: return "[Warning]";
    case Engine::LogType::Log: return "[Verbose]";
    case Engine::LogType::Exception: return "[Exception]";
    }
    return nullptr;
}

// Fields are zero-padded and run from year to second, so names sort by time as plain text;
// DeleteOldFiles depends on that. tm_year counts from 1900 and tm_mon from 0.
std::string FileLog::format_time(Clock::time_point time) {
    std::tm tm = LocalTime(time);
    std::string out;
    AppendDigits(out, tm.tm_year + 1900, 4);
    out.push_back('-');
    AppendDigits(out, tm.tm_mon + 1, 2);
    out.push_back('-');
    AppendDigits(out, tm.tm_mday, 2);
    out.push_back('_');
    AppendDigits(out, tm.tm_hour, 2);
    out.push_back('-');
    AppendDigits(out, tm.tm_min, 2);
    out.push_back('-');
    AppendDigits(out, tm.tm_sec, 2);
    return out;
}

// Before the first Startup, and after a reset, the start time is the clock's epoch. The lock is
// not recursive, so code already holding control must not call this.
std::string FileLog::GetLogNameWithStartTime() {
    Clock::time_point start;
    {
        std::lock_guard lock(S().control);
        start = S().StartTime;
    }
    return std::string(FILE_NAME) + "_" + format_time(start) + ".log";
}

std::string FileLog::GetLogNameWithCurrentTime() {
    return std::string(FILE_NAME) + "_" + format_time(Clock::now()) + ".log";
}

std::string FileLog::GetFolder() {
    using Engine::Application;
    using Engine::RuntimePlatform;
    if (Application::isEditor()) return Application::dataPath() + "/../Logs";
    switch (Application::platform()) {
    case RuntimePlatform::Android:
    case RuntimePlatform::IPhonePlayer:
    case RuntimePlatform::WindowsPlayer:
    case RuntimePlatform::OSXPlayer:
    case RuntimePlatform::LinuxPlayer: return Application::persistentDataPath();
    default: return Application::dataPath();
    }
}

// Returns a copy made under the lock; empty until Startup has run.
std::string FileLog::GetCurrentLogPath() {
    std::lock_guard lock(S().control);
    return S().FILE_PATH;
}

bool FileLog::IsEnable() { return S().isEnable.load(); }

// --- start and stop --------------------------------------------------------------------------

void FileLog::Startup() {
    State& s = S();
    std::lock_guard control(s.control);
    if (s.started) {
        CommonLog::Warning(MAuthor::Orvik, "FileLog.Startup refused: the file log starts once per process");
        return;
    }
    // Set before anything can fail, so a failed start also uses up the one attempt.
    s.started = true;

    s.FILE_DIR = GetFolder();
    s.StartTime = Clock::now();
    s.FILE_PATH = s.FILE_DIR + "/" + std::string(FILE_NAME) + "_" + format_time(s.StartTime) + ".log";

    // Clean-up failures are logged and do not stop the log from starting.
    try {
        DeleteOldFiles(s.FILE_DIR);
    } catch (...) {
        Engine::Debug::LogException(std::current_exception());
    }

    {
        std::lock_guard sleep(s.sleepLock);
        s.shutdowned = false;
    }
    // Opened before subscribing, so an engine line that arrives right after Subscribe is kept; it
    // waits in its shard until the writer runs.
    SetAccepting(s, true);
    try {
        fs::create_directories(s.FILE_DIR);
        s.handlerToken = Engine::Application::logMessageReceivedThreaded().Subscribe(&OnEngineLog);
        s.thread = std::thread(&WriterMain, s.FILE_PATH);
    } catch (...) {
        // If the thread could not be created, the handler is already subscribed and must be taken
        // back, or it would go on being called with nobody to write its lines.
        if (s.handlerToken != 0) Engine::Application::logMessageReceivedThreaded().Unsubscribe(s.handlerToken);
        s.handlerToken = 0;
        SetAccepting(s, false);
        s.initError = true;
        CommonLog::Error(MAuthor::Orvik, System::String::Format("failed to create event log file , exception {0}",
                                                                System::ExceptionText(std::current_exception())));
        return;
    }
    s.isEnable = true;
}

void FileLog::ShutDown() {
    State& s = S();
    std::lock_guard control(s.control);
    if (s.handlerToken != 0) Engine::Application::logMessageReceivedThreaded().Unsubscribe(s.handlerToken);
    s.handlerToken = 0;
    // Closed first, so that the writer's last batch holds every line queued before this.
    for (auto& shard : s.shards) {
        std::lock_guard lock(shard.lock);
        shard.accepting = false;
    }
    {
        std::lock_guard sleep(s.sleepLock);
        // Set under sleepLock, so it cannot fall between the writer's test of the flag and its
        // going to sleep, where the notification would be missed.
        s.shutdowned = true;
    }
    s.wake.notify_all();
    // The writer writes what was queued before this point, then ends.
    if (s.thread.joinable()) s.thread.join();
    // Frees whatever storage the shards still hold, again after each unlock. A repeated ShutDown
    // finds token 0 and no joinable thread, so it has nothing left to stop.
    for (auto& shard : s.shards) {
        std::vector<FileLog::Message> dropped;
        std::lock_guard lock(shard.lock);
        dropped.swap(shard.queue);
    }
    s.isEnable = false;
}

// ShutDown takes control itself, so it has to finish before control is locked here.
void FileLog::ResetForTests() {
    ShutDown();
    State& s = S();
    std::lock_guard control(s.control);
    std::lock_guard sleep(s.sleepLock);
    s.started = false;
    s.shutdowned = false;
    s.initError = false;
    s.FILE_DIR.clear();
    s.FILE_PATH.clear();
    s.StartTime = {};
}

// --- direct lines ----------------------------------------------------------------------------

void FileLog::Log(std::optional<std::string> content, std::optional<std::string> filePath, std::int32_t lineNumber) {
    // A shortcut that saves building the message after a failed start. The shard's accepting flag
    // is what drops lines before Startup and after ShutDown.
    if (S().initError.load(std::memory_order_relaxed)) return;
    Message m;
    m.realTime = Clock::now();
    m.frame = Engine::Time::frameCount();
    m.content = std::move(content);
    m.callFilePath = std::move(filePath);
    m.callFileLine = lineNumber;
    m.messageType = MessageType::Default;
    Enqueue(std::move(m));
}

void FileLog::LogCustom(std::optional<std::string> content) {
    if (S().initError.load(std::memory_order_relaxed)) return;
    Message m;
    m.realTime = Clock::now();
    m.frame = Engine::Time::frameCount();
    m.content = std::move(content);
    m.messageType = MessageType::Custom;
    Enqueue(std::move(m));
}

// --- FTP -------------------------------------------------------------------------------------

namespace {

// The static runs the initialization once, even with several threads calling, and keeps its
// result, so after a failure every later call throws too.
void CurlGlobalInit() {
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK)
        throw System::InvalidOperationException(std::string("libcurl cannot start: ") + curl_easy_strerror(code));
}

bool HasLineBreakOrNul(std::string_view text) {
    // The length 3 is given explicitly because a plain literal would end at the NUL and leave it
    // out of the set.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// These deleters let unique_ptr release the libcurl objects on every return and throw in
// TryFolder.
struct UrlDeleter {
    void operator()(CURLU* u) const noexcept { curl_url_cleanup(u); }
};
struct EasyDeleter {
    void operator()(CURL* c) const noexcept { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};

// A part that is absent or cannot be read gives an empty string; pass code to tell that from a
// part that is really empty. The text belongs to libcurl and is freed after copying; curl_free
// accepts null.
std::string UrlPart(CURLU* url, CURLUPart part, unsigned flags, CURLUcode* code = nullptr) {
    char* text = nullptr;
    CURLUcode rc = curl_url_get(url, part, &text, flags);
    if (code) *code = rc;
    std::string out = rc == CURLUE_OK && text ? std::string(text) : std::string();
    curl_free(text);
    return out;
}

} // namespace

void FileLog::TryFolder(std::string_view ftpPath, const NetworkCredential& credential) {
    if (HasLineBreakOrNul(ftpPath))
        throw System::ArgumentException("The FTP path must not contain CR, LF or NUL.", "ftpPath");
    CurlGlobalInit();

    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) throw std::bad_alloc();
    const std::string raw(ftpPath);
    if (curl_url_set(url.get(), CURLUPART_URL, raw.c_str(), CURLU_ALLOW_SPACE) != CURLUE_OK)
        throw System::FormatException("Invalid URI: The format of the URI could not be determined.");
    std::string scheme = UrlPart(url.get(), CURLUPART_SCHEME, 0);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme != "ftp" && scheme != "ftps") throw System::NotSupportedException("The URI prefix is not recognized.");

    // The credential logs in; user info in the address is dropped so that no text of ours
    // carries a password.
    curl_url_set(url.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(url.get(), CURLUPART_PASSWORD, nullptr, 0);
    curl_url_set(url.get(), CURLUPART_OPTIONS, nullptr, 0);
    const std::string shown = UrlPart(url.get(), CURLUPART_URL, 0);

    CURLUcode decoded;
    // Checked again after decoding, because "%0D%0A" passes the first test and would end the MKD
    // command early. libcurl reports an error for control bytes in the decoded text, so the code
    // is tested as well.
    std::string path = UrlPart(url.get(), CURLUPART_PATH, CURLU_URLDECODE, &decoded);
    if (decoded != CURLUE_OK || HasLineBreakOrNul(path))
        throw System::ArgumentException("The FTP path must not contain CR, LF or NUL.", "ftpPath");
    // The address's path is relative to the login folder, as in any FTP address.
    std::string_view folder = path;
    if (!folder.empty() && folder.front() == '/') folder.remove_prefix(1);
    while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
    if (folder.empty()) throw System::ArgumentException("The FTP path names no folder.", "ftpPath");

    // The folder may not exist yet, so the connection goes to the root address and only the MKD
    // command names it.
    curl_url_set(url.get(), CURLUPART_PATH, "/", 0);
    curl_url_set(url.get(), CURLUPART_QUERY, nullptr, 0);
    curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
    const std::string server = UrlPart(url.get(), CURLUPART_URL, 0);

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) throw std::bad_alloc();
    // libcurl keeps a pointer to this list instead of copying it, so it must live until the
    // request is done.
    std::unique_ptr<curl_slist, SlistDeleter> commands(curl_slist_append(nullptr, ("MKD " + std::string(folder)).c_str()));
    if (!commands) throw std::bad_alloc();
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = easy.get();
    curl_easy_setopt(c, CURLOPT_URL, server.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp,ftps");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "ftp,ftps");
    curl_easy_setopt(c, CURLOPT_USERNAME, credential.UserName.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, credential.Password.c_str());
    curl_easy_setopt(c, CURLOPT_QUOTE, commands.get());
    // No listing or transfer is wanted; logging in and sending the quoted command is the whole
    // job.
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    // Keeps libcurl from using signals for time-outs, which do not suit a process with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 100L);  // the platform request's default time-out
    CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK) return;
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (rc == CURLE_QUOTE_ERROR && status == 550) return;  // the folder is there already
    // The buffer starts zeroed, so an empty first byte means libcurl gave no detail and its
    // general text for the code is used. Trailing line breaks are then cut to keep the message on
    // one line.
    std::string reason = error[0] ? std::string(error) : std::string(curl_easy_strerror(rc));
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    CommonLog::Log(System::String::Format("System.Net.WebException: The remote server returned an error: ({0}) {1}. MKD {2}",
                                          status, reason, shown));
}

} // namespace ModuleRuntime::Log
