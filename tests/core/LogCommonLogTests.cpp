// CommonLog: the exact entries the engine's log receives (kind and text), the crash captures,
// and the refusal of author and handler values outside their enumerations.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/Log/CommonLog.h"
#include "engine/Application.h"
#include "engine/CrashReport.h"
#include "engine/Player.h"
#include "engine/PlayerPrefs.h"
#include "engine/Time.h"
#include "runtime/Exception.h"

using namespace ModuleRuntime::Log;
using Engine::LogType;
namespace fs = std::filesystem;

namespace {

// One log line as the tests compare it. The defaulted comparison covers kind and text, so whole
// vectors of entries can be checked at once.
struct Entry {
    LogType type;
    std::string text;
    bool operator==(const Entry&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Entry.
// It makes failed comparisons readable, with the kind shown as its number.
void PrintTo(const Entry& e, std::ostream* os) { *os << "{" << static_cast<int>(e.type) << ", \"" << e.text << "\"}"; }

// Gives each test its own data directory and freshly reset log, player and preference state, and
// collects what the engine's log receives until Take is called.
class CommonLogTest : public ::testing::Test {
protected:
    // The order matters: the data root is set before the preferences are reopened, and the
    // subscription comes last so that lines logged during the setup are not captured.
    void SetUp() override {
        char pattern[] = "/tmp/mr-commonlog-XXXXXX";
        // mkdtemp writes the final name into its argument, so the pattern has to be a writable
        // array and not a string literal.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        _root = pattern;
        Engine::Application::SetDataRoot(_root.string());
        Engine::PlayerPrefs::Reopen();
        Engine::PlayerPrefs::HasKey("open");  // its note of a fresh store comes before the capture
        Engine::Player::ResetForTests();
        CommonLog::Reset();
        _token = Engine::Application::logMessageReceivedThreaded().Subscribe(
            [this](const std::string& text, const std::string&, LogType type) {
                // The callback can run on whichever thread logs, so the list is only touched under
                // the lock.
                std::lock_guard lock(_mutex);
                _entries.push_back({type, text});
            });
    }
    void TearDown() override {
        // Comes first because the callback holds a pointer to this fixture, and so that lines
        // logged by the resets below are not collected.
        Engine::Application::logMessageReceivedThreaded().Unsubscribe(_token);
        CommonLog::Reset();
        Engine::Player::ResetForTests();
        Engine::PlayerPrefs::Reopen();
        Engine::Application::Reset();
        std::error_code ec;
        // The error_code overload keeps a failed clean-up from throwing out of TearDown.
        fs::remove_all(_root, ec);
    }

    // Runs just the missing frames: from frame 2, a target of 7 runs 5. The target must not lie
    // behind the current count. The assertion returns only from this helper, so the calling test
    // carries on after a failure.
    static void GoToFrame(int frame) {
        Engine::Player::RunFrames(frame - Engine::Time::frameCount());
        ASSERT_EQ(Engine::Time::frameCount(), frame);
    }

    // Swaps the list out under the lock, so each call returns only the entries written since the
    // one before. Tests that check several calls in a loop depend on this.
    std::vector<Entry> Take() {
        std::lock_guard lock(_mutex);
        std::vector<Entry> out;
        out.swap(_entries);
        return out;
    }

    fs::path _root;
    Engine::CallbackToken _token = 0;
    // Guards _entries, which the log callback fills and Take empties.
    std::mutex _mutex;
    std::vector<Entry> _entries;
};

// The ending expected on log lines for one of the handlers. The printed name comes from a table of
// texts and differs from the enumerator used in the calls.
const std::string Handler = ", 请找<color=#00ff00>Torvel</color>解决";
// Warnings and errors put the handler in square brackets with a WHandler prefix, where log lines
// carry the bare name.
const std::string WHandler = ", 请找<color=#00ff00>[WHandlerTorvel]</color>解决";
const std::string WHandlerPimko = ", 请找<color=#00ff00>[WHandlerPimko]</color>解决";

TEST_F(CommonLogTest, EachFormWritesOneEntryOfItsKindWithItsExactText) {
    // Pins the frame count so that the stamp in the expected texts can be written as a literal.
    GoToFrame(7);
    struct Case {
        const char* name;
        std::function<void()> call;
        Entry expected;
    };
    // The forms differ in small ways. Plain DebugLog and UniTestLog lines have no frame stamp, but
    // their author forms do. Warnings have no stamp and change the author from [Name] to
    // [WAuthorName] once a handler is given, while errors use the WAuthor prefix with or without a
    // handler.
    const std::vector<Case> cases = {
        {"Log", [] { CommonLog::Log("a"); }, {LogType::Log, "[frame7]a"}},
        {"Log empty", [] { CommonLog::Log(""); }, {LogType::Log, "[frame7]"}},
        {"Log author", [] { CommonLog::Log(MAuthor::Orvik, "a"); }, {LogType::Log, "[frame7]#Orvik# a"}},
        {"Log author handler", [] { CommonLog::Log(MAuthor::Grask, "a", MHandler::Quenby); },
         {LogType::Log, "[frame7]#Grask# a" + Handler}},
        {"Log author handler Pimko", [] { CommonLog::Log(MAuthor::Bremt, "a", MHandler::Pimko); },
         {LogType::Log, "[frame7]#Bremt# a, 请找<color=#00ff00>Pimko</color>解决"}},
        {"DebugLog", [] { CommonLog::DebugLog("plain"); }, {LogType::Log, "plain"}},
        {"DebugLog author", [] { CommonLog::DebugLog(MAuthor::Tumewo, "m"); }, {LogType::Log, "[frame7]#Tumewo# m"}},
        {"DebugLog author handler", [] { CommonLog::DebugLog(MAuthor::Tumewo, "m", MHandler::Quenby); },
         {LogType::Log, "[frame7]#Tumewo# m" + Handler}},
        {"UniTestLog", [] { CommonLog::UniTestLog("u"); }, {LogType::Log, "u"}},
        {"UniTestLog author", [] { CommonLog::UniTestLog(MAuthor::Duskvole, "u"); },
         {LogType::Log, "[frame7]#Duskvole# u"}},
        {"TempLog", [] { CommonLog::TempLog("t"); }, {LogType::Log, "<color=#FF00FF>t</color>"}},
        {"Warning", [] { CommonLog::Warning("w"); }, {LogType::Warning, "w"}},
        {"DebugWarning", [] { CommonLog::DebugWarning("w"); }, {LogType::Warning, "w"}},
        {"Warning author", [] { CommonLog::Warning(MAuthor::Fenwa, "x"); }, {LogType::Warning, "[Fenwa] x"}},
        {"Warning author empty", [] { CommonLog::Warning(MAuthor::Fenwa, ""); }, {LogType::Warning, "[Fenwa] "}},
        {"DebugWarning author", [] { CommonLog::DebugWarning(MAuthor::Fenwa, "x"); }, {LogType::Warning, "[Fenwa] x"}},
        {"Warning author handler", [] { CommonLog::Warning(MAuthor::Fenwa, "x", MHandler::Quenby); },
         {LogType::Warning, "[WAuthorFenwa] x" + WHandler}},
        {"DebugWarning author handler", [] { CommonLog::DebugWarning(MAuthor::Fenwa, "x", MHandler::Quenby); },
         {LogType::Warning, "[WAuthorFenwa] x" + WHandler}},
        {"Error", [] { CommonLog::Error("e"); }, {LogType::Error, "e"}},
        {"DebugError", [] { CommonLog::DebugError("e"); }, {LogType::Error, "e"}},
        {"Error author", [] { CommonLog::Error(MAuthor::Bremt, "e"); }, {LogType::Error, "[WAuthorBremt] e"}},
        {"DebugError author", [] { CommonLog::DebugError(MAuthor::Bremt, "e"); }, {LogType::Error, "[WAuthorBremt] e"}},
        {"Error author handler", [] { CommonLog::Error(MAuthor::Orvik, "e", MHandler::Pimko); },
         {LogType::Error, "[WAuthorOrvik] e" + WHandlerPimko}},
        {"DebugError author handler", [] { CommonLog::DebugError(MAuthor::Orvik, "e", MHandler::Quenby); },
         {LogType::Error, "[WAuthorOrvik] e" + WHandler}},
        {"Chinese message", [] { CommonLog::Log(MAuthor::Orvik, "向缓存队列重复添加事件 "); },
         {LogType::Log, "[frame7]#Orvik# 向缓存队列重复添加事件 "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        // Comparing the whole list also fails a form that writes a second entry, and taking it
        // here leaves nothing behind for the next case.
        EXPECT_EQ(Take(), std::vector<Entry>{c.expected});
    }
}

// Game code ported from C# passes null texts; they must not be read through.
TEST_F(CommonLogTest, NullMessageIsWrittenAsEmptyText) {
    GoToFrame(7);
    // Absent text can arrive in two ways, as a null C string or as an empty optional; both must
    // give the same result.
    const char* null = nullptr;
    const std::optional<std::string> none;
    CommonLog::Log(null);
    CommonLog::Log(none);
    // The colour tags are still written around the empty text, with full red giving FF0000.
    CommonLog::Log(null, Engine::Color(1, 0, 0, 1));
    CommonLog::DebugLog(null);
    CommonLog::Warning(MAuthor::Fenwa, null);
    CommonLog::Error(MAuthor::Bremt, none, MHandler::Quenby);
    CommonLog::Error(System::InvalidOperationException("x"), null);
    // These two only return text, so they add nothing to the entries counted below.
    EXPECT_EQ(CommonLog::FormatLog(MAuthor::Orvik, null), "#Orvik# ");
    EXPECT_EQ(CommonLog::BatchModeFormat(none), "");
    auto entries = Take();
    // Seven calls give eight entries, because the exception form with a message writes two.
    ASSERT_EQ(entries.size(), 8u);
    EXPECT_EQ(entries[0], (Entry{LogType::Log, "[frame7]"}));
    EXPECT_EQ(entries[1], (Entry{LogType::Log, "[frame7]"}));
    EXPECT_EQ(entries[2], (Entry{LogType::Log, "<color=#FF0000></color>"}));
    EXPECT_EQ(entries[3], (Entry{LogType::Log, ""}));
    EXPECT_EQ(entries[4], (Entry{LogType::Warning, "[Fenwa] "}));
    EXPECT_EQ(entries[5], (Entry{LogType::Error, "[WAuthorBremt] " + WHandler}));
    EXPECT_EQ(entries[6].type, LogType::Exception);
    // A null message still gets its own empty Error entry; the call does not fall back to the form
    // that takes an exception alone.
    EXPECT_EQ(entries[7], (Entry{LogType::Error, ""}));
}

TEST_F(CommonLogTest, FrameStampIsTheFrameCountAtTheCall) {
    GoToFrame(1234);
    CommonLog::Log("ready");
    CommonLog::Log(MAuthor::Orvik, "ready");
    // One step moves the count from 1234 to 1235, so the same call now carries another stamp.
    Engine::Player::Step();
    CommonLog::Log("next");
    EXPECT_EQ(Take(), (std::vector<Entry>{{LogType::Log, "[frame1234]ready"},
                                          {LogType::Log, "[frame1234]#Orvik# ready"},
                                          {LogType::Log, "[frame1235]next"}}));
}

// Each of red, green and blue is clamped to 0..1, multiplied by 255, rounded and written as two
// hex digits: 0.2 gives 51, which is 33, and 0.75 gives 191.25, then 191, which is BF. The colour
// with all four channels zero is the exception; by the plain rule it would come out as 000000,
// like opaque black, but it is written as white.
TEST_F(CommonLogTest, ColouredLineDigitsFollowTheColourRule) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        Engine::Color color;
        const char* digits;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, "FFFFFF"},          // all zero: white
        {{0, 0, 0, 1}, "000000"},          // alpha alone makes it non-zero
        {{1.5f, 0, 0, 1}, "FF0000"},       // clamped
        {{-0.5f, 1, 0, 1}, "00FF00"},
        {{0.5f, 0.2f, 1, 1}, "8033FF"},    // 127.5 rounds to even 128; 51
        {{nan, 0.5f, 0, 1}, "008000"},     // NaN as 0
        {{inf, -inf, 0, 1}, "FF0000"},
        {{0.25f, 0.75f, 1, 0}, "40BFFF"},  // 63.75 -> 64, 191.25 -> 191; alpha not written
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digits);
        CommonLog::Log("msg", c.color);
        // The coloured form carries no frame stamp, so the tag is the very start of the text.
        EXPECT_EQ(Take(), (std::vector<Entry>{{LogType::Log, std::string("<color=#") + c.digits + ">msg</color>"}}));
    }
}

TEST_F(CommonLogTest, AuthorOrHandlerOutsideItsEnumerationRaisesAndWritesNothing) {
    // Valid authors run from 0 to 5. The values cover the first one past the end, the negative
    // side and one far outside, so a check of only one bound would not pass.
    const MAuthor badAuthors[] = {static_cast<MAuthor>(6), static_cast<MAuthor>(-1), static_cast<MAuthor>(1 << 30)};
    // Valid handlers are 0 and 1, so 2 is the first value past the end.
    const MHandler badHandler = static_cast<MHandler>(2);
    for (MAuthor bad : badAuthors) {
        SCOPED_TRACE(static_cast<int>(bad));
        const std::vector<std::function<void()>> calls = {
            [&] { CommonLog::FormatLog(bad, "m"); },
            [&] { CommonLog::Log(bad, "m"); },
            [&] { CommonLog::DebugLog(bad, "m"); },
            [&] { CommonLog::UniTestLog(bad, "m"); },
            [&] { CommonLog::Log(bad, "m", MHandler::Pimko); },
            [&] { CommonLog::Warning(bad, "m"); },
            [&] { CommonLog::DebugWarning(bad, "m", MHandler::Quenby); },
            [&] { CommonLog::Error(bad, "m"); },
            [&] { CommonLog::DebugError(bad, "m", MHandler::Pimko); },
        };
        for (const auto& call : calls) {
            // Written out instead of using EXPECT_THROW because the text of the error is checked
            // as well as its type.
            try {
                call();
                ADD_FAILURE() << "no error";
            } catch (const System::IndexOutOfRangeException& e) {
                EXPECT_STREQ(e.what(), "Index was outside the bounds of the array.");
            }
        }
    }
    // A good author with a bad handler is refused as well.
    EXPECT_THROW(CommonLog::Log(MAuthor::Orvik, "m", badHandler), System::IndexOutOfRangeException);
    EXPECT_THROW(CommonLog::Warning(MAuthor::Orvik, "m", static_cast<MHandler>(-1)), System::IndexOutOfRangeException);
    EXPECT_THROW(CommonLog::Error(MAuthor::Orvik, "m", badHandler), System::IndexOutOfRangeException);
    // Checked once after all the refused calls: the values are rejected before anything is
    // written, so not even part of a line reaches the log.
    EXPECT_TRUE(Take().empty());
}

TEST_F(CommonLogTest, ErrorWithExceptionWritesAnExceptionEntryAndCapturesIt) {
    try {
        throw System::InvalidOperationException("boom");
    } catch (const std::exception& e) {
        // The error arrives here as a std::exception reference, yet the entry must start with the
        // name of its actual type, so the type is worked out at run time.
        CommonLog::Error(e);
    }
    CommonLog::DebugError(std::make_exception_ptr(System::ArgumentNullException("graphic")));

    auto entries = Take();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].type, LogType::Exception);
    // rfind with position 0 can only match at the very start, which makes this a "starts with"
    // test.
    EXPECT_EQ(entries[0].text.rfind("System.InvalidOperationException: boom", 0), 0u) << entries[0].text;
    EXPECT_EQ(entries[1].type, LogType::Exception);
    EXPECT_NE(entries[1].text.find("System.ArgumentNullException"), std::string::npos) << entries[1].text;
    // Given without a message, both errors are captured, one through each of the Error and
    // DebugError forms.
    EXPECT_EQ(Engine::CrashReport::Reports().size(), 2u);
}

TEST_F(CommonLogTest, ErrorWithExceptionAndMessageWritesBothEntriesAndCapturesNothing) {
    System::NotSupportedException e("nope");
    CommonLog::Error(e, "while loading");
    // An error from outside the System types is accepted too; for it the test asks only that its
    // message appears in the entry.
    CommonLog::DebugError(std::make_exception_ptr(std::runtime_error("plain")), "second");

    auto entries = Take();
    // Each call writes its exception entry first and its message second, so entries 0 and 1 belong
    // to the first call, 2 and 3 to the second.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].type, LogType::Exception);
    EXPECT_EQ(entries[0].text.rfind("System.NotSupportedException: nope", 0), 0u) << entries[0].text;
    EXPECT_EQ(entries[1], (Entry{LogType::Error, "while loading"}));
    EXPECT_EQ(entries[2].type, LogType::Exception);
    EXPECT_NE(entries[2].text.find("plain"), std::string::npos);
    EXPECT_EQ(entries[3], (Entry{LogType::Error, "second"}));
    // The added message is what turns the capture off; the same kinds of call without one leave a
    // crash report.
    EXPECT_TRUE(Engine::CrashReport::Reports().empty());
}

TEST_F(CommonLogTest, NullExceptionIsHandedOnWithoutRaising) {
    // Rethrowing a null exception_ptr is undefined behaviour, so a null must be recognised before
    // any attempt to unpack it. It still gives one Exception entry, but no crash report.
    EXPECT_NO_THROW(CommonLog::Error(std::exception_ptr()));
    auto entries = Take();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].type, LogType::Exception);
    EXPECT_TRUE(Engine::CrashReport::Reports().empty());
}

TEST_F(CommonLogTest, WhiteListReadsTheStoreButNeverFilters) {
    // The value before any refresh. It differs from the 0 that a refresh gives when the key is
    // absent, so "not read yet" and "nothing stored" can be told apart.
    EXPECT_EQ(CommonLog::commonLogWhiteList(), -1);
    CommonLog::RefreshWhitList();
    EXPECT_EQ(CommonLog::commonLogWhiteList(), 0);  // no stored key
    // The mask is 0 at this point, so no author has a bit set, and every one of the six is still
    // allowed.
    for (int a = 0; a < 6; ++a) EXPECT_TRUE(CommonLog::GetWhiteList(static_cast<MAuthor>(a)));

    // Sets bits 0, 2 and 5, which is 37 in decimal. Bit 1, the bit of the author used for the
    // warning below, stays clear.
    Engine::PlayerPrefs::SetInt("CommonLogWhiteList", 0b100101);
    EXPECT_EQ(CommonLog::commonLogWhiteList(), 0);  // read only on refresh
    CommonLog::RefreshWhitList();
    EXPECT_EQ(CommonLog::commonLogWhiteList(), 0b100101);

    // Authors whose bit is clear still get their lines.
    CommonLog::Warning(MAuthor::Bremt, "still here");
    // The single entry also shows that neither the refreshes nor storing the value wrote to the
    // log.
    EXPECT_EQ(Take(), (std::vector<Entry>{{LogType::Warning, "[Bremt] still here"}}));
}

TEST_F(CommonLogTest, TextHelpersReturnWithoutWriting) {
    // The returned text has the author mark but no frame stamp; the stamp is added only when a
    // line is logged.
    EXPECT_EQ(CommonLog::FormatLog(MAuthor::Duskvole, "m"), "#Duskvole# m");
    EXPECT_EQ(CommonLog::BatchModeFormat("as is"), "as is");
    // The name tables are indexed by the enumerator's value, so their order must match the
    // enumerations.
    EXPECT_EQ(CommonLog::author[1], "Bremt");
    EXPECT_EQ(CommonLog::handler[static_cast<int>(MHandler::Quenby)], "Torvel");
    EXPECT_TRUE(Take().empty());
}

TEST_F(CommonLogTest, OtherThreadsLogWithTheFrameCountTheyRead) {
    GoToFrame(3);
    // Gives 4 * 50 = 200 lines in all, since the refresh calls write none.
    constexpr int Threads = 4, PerThread = 50;
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([] {
            for (int i = 0; i < PerThread; ++i) {
                CommonLog::Log(MAuthor::Grask, "w");
                // Rewrites the shared white list while other threads are logging, so both paths
                // run against each other.
                CommonLog::RefreshWhitList();
            }
        });
    // All workers must have finished before the entries are taken, or lines could be missing from
    // the count.
    for (auto& w : workers) w.join();
    auto entries = Take();
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(Threads * PerThread));
    // The order of lines between threads is not fixed, so all of them carry the same text and can
    // be checked without regard to order. No frame runs meanwhile, which keeps the stamp at 3.
    for (const auto& e : entries) EXPECT_EQ(e, (Entry{LogType::Log, "[frame3]#Grask# w"}));
}

// Each plain form hands the engine its caller's frame, so a trace reader finds the game's line
// and never the facade's own.
TEST_F(CommonLogTest, PlainLinesCarryTheCallersFrame) {
    // Filled by a second subscriber, because the fixture's own callback drops the trace. All calls
    // below come from this one thread, so no lock is taken.
    std::vector<std::string> traces;
    auto token = Engine::Application::logMessageReceivedThreaded().Subscribe(
        [&](const std::string&, const std::string& trace, LogType) { traces.push_back(trace); });
    // Must name the line that holds the first lambda, two lines further down. Inserting anything
    // between here and that lambda breaks the last check of this test.
    const int line = __LINE__ + 2;
    const std::vector<std::function<void()>> calls = {
        [] { CommonLog::Log("a"); }, [] { CommonLog::Log("a", Engine::Color(1, 0, 0, 1)); },
        [] { CommonLog::TempLog("a"); }, [] { CommonLog::DebugLog("a"); },
        [] { CommonLog::Warning(MAuthor::Fenwa, "a", MHandler::Quenby); },
        [] { CommonLog::Error(MAuthor::Grask, "a"); }, [] { CommonLog::UniTestLog(MAuthor::Orvik, "a"); },
        [] { CommonLog::DebugError(std::runtime_error("x"), "a"); },
    };
    for (const auto& call : calls) call();
    // The callback refers to the local list of traces, so it must be gone before that list is.
    Engine::Application::logMessageReceivedThreaded().Unsubscribe(token);
    // The exception form writes its exception entry first.
    std::vector<std::string> plain;
    // Keeps only traces that name a source position. The eight calls write nine entries, and the
    // exception entry of the last call has to drop out here for the sizes below to agree.
    for (const auto& t : traces)
        if (t.find(" (at ") != std::string::npos) plain.push_back(t);
    ASSERT_EQ(plain.size(), calls.size());
    for (const auto& t : plain) {
        EXPECT_EQ(t.find("CommonLog.cpp"), std::string::npos) << t;
        EXPECT_NE(t.find("(at core/LogCommonLogTests.cpp:"), std::string::npos) << t;
    }
    // The colon and the closing bracket make the number match as a whole; without the colon, 12
    // would also be found in 112.
    EXPECT_NE(plain[0].find(":" + std::to_string(line) + ")"), std::string::npos) << plain[0];
}

} // namespace
