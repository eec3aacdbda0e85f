// The player-preferences store: typed values across a reopen, saved data across a killed
// process, and an unreadable database kept aside for a fresh store.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/PlayerPrefs.h"

#include <sqlite3.h>

using namespace Engine;
namespace fs = std::filesystem;

namespace {

// Points the store at an empty temporary directory for each test. The tests change values through
// PlayerPrefs, which holds them in memory until Save writes them to an SQLite file, and use Reopen
// to drop the unsaved state and force the next read to come from disk. Some tests then go behind
// the store's back, killing a process, damaging the file or locking it through a second
// connection, and check what is kept and what is logged.
class ServicesPlayerPrefs : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/mr-prefs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        _root = pattern;
        Application::SetDataRoot(_root.string());
        // Must follow SetDataRoot: it discards whatever the previous test left, so the next access
        // opens the database under the new root.
        PlayerPrefs::Reopen();
    }
    void TearDown() override {
        // Lets go of the database before its directory is removed and the root is reset.
        PlayerPrefs::Reopen();
        Application::Reset();
        std::error_code ec;
        fs::remove_all(_root, ec);
    }

    // Lists the set-aside databases lying next to the current one. The folder must exist, as
    // directory_iterator throws otherwise.
    std::vector<fs::path> Aside() const {
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(fs::path(PlayerPrefs::DatabasePath()).parent_path()))
            if (e.path().filename().string().find(".corrupt-") != std::string::npos) found.push_back(e.path());
        return found;
    }

    fs::path _root;
};

TEST_F(ServicesPlayerPrefs, TypedValuesSurviveAReopenAfterSave) {
    // The length is explicit, 3 + 1 + 6 = 10 bytes; without it the string would end at the zero
    // byte and be just "nul".
    const std::string tricky = std::string("nul\0inside", 10);
    PlayerPrefs::SetInt("min", INT_MIN);
    PlayerPrefs::SetInt("max", INT_MAX);
    PlayerPrefs::SetFloat("pi", 3.14159274f);
    // The smallest positive float, which a store that rounds or flushes tiny values would turn
    // into 0.
    PlayerPrefs::SetFloat("tiny", std::numeric_limits<float>::denorm_min());
    PlayerPrefs::SetFloat("negzero", -0.0f);
    PlayerPrefs::SetFloat("inf", -std::numeric_limits<float>::infinity());
    PlayerPrefs::SetFloat("nan", std::numeric_limits<float>::quiet_NaN());
    PlayerPrefs::SetString("text", "调试开关 ✓");
    PlayerPrefs::SetString("empty", "");
    PlayerPrefs::SetString(tricky, tricky);
    // Keys and values are data, never SQL.
    PlayerPrefs::SetString("'); DROP TABLE prefs; --", "x'); DELETE FROM prefs; --");
    PlayerPrefs::Save();
    PlayerPrefs::Reopen();

    EXPECT_EQ(PlayerPrefs::GetInt("min"), INT_MIN);
    EXPECT_EQ(PlayerPrefs::GetInt("max"), INT_MAX);
    EXPECT_EQ(PlayerPrefs::GetFloat("pi"), 3.14159274f);
    EXPECT_EQ(PlayerPrefs::GetFloat("tiny"), std::numeric_limits<float>::denorm_min());
    // -0.0f compares equal to 0.0f, so only the sign bit tells them apart. The default 1.0 has
    // that bit clear, so a lost key fails as well.
    EXPECT_TRUE(std::signbit(PlayerPrefs::GetFloat("negzero", 1.0f)));
    EXPECT_EQ(PlayerPrefs::GetFloat("inf"), -std::numeric_limits<float>::infinity());
    // NaN is not equal even to itself, hence isnan; the default 1.0 makes a missing key fail.
    EXPECT_TRUE(std::isnan(PlayerPrefs::GetFloat("nan", 1.0f)));
    EXPECT_EQ(PlayerPrefs::GetString("text"), "调试开关 ✓");
    // An empty string is a stored value and differs from an absent key: the key exists and the
    // default is not used.
    EXPECT_TRUE(PlayerPrefs::HasKey("empty"));
    EXPECT_EQ(PlayerPrefs::GetString("empty", "default"), "");
    EXPECT_EQ(PlayerPrefs::GetString(tricky), tricky);
    EXPECT_EQ(PlayerPrefs::GetString("'); DROP TABLE prefs; --"), "x'); DELETE FROM prefs; --");
}

// A getter of another type returns its default and converts nothing: "name" holds the string "7",
// yet GetInt gives -1.
TEST_F(ServicesPlayerPrefs, EachKeyKeepsItsType) {
    PlayerPrefs::SetInt("level", 3);
    PlayerPrefs::SetFloat("volume", 0.5f);
    PlayerPrefs::SetString("name", "7");
    struct Case {
        const char* key;
        int asInt;
        float asFloat;
        const char* asString;
    };
    // Read with the defaults -1, -1.5 and "none".
    const Case cases[] = {
        {"level", 3, -1.5f, "none"},
        {"volume", -1, 0.5f, "none"},
        {"name", -1, -1.5f, "7"},
        {"absent", -1, -1.5f, "none"},
    };
    // The first pass reads the values just set, the second reads them after a save and reopen, so
    // types must hold both in memory and on disk.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.key) + (pass ? " after reopen" : ""));
            EXPECT_EQ(PlayerPrefs::GetInt(c.key, -1), c.asInt);
            EXPECT_EQ(PlayerPrefs::GetFloat(c.key, -1.5f), c.asFloat);
            EXPECT_EQ(PlayerPrefs::GetString(c.key, "none"), c.asString);
        }
        PlayerPrefs::Save();
        PlayerPrefs::Reopen();
    }
    // Setting another type replaces the value and its type.
    PlayerPrefs::SetString("level", "three");
    EXPECT_EQ(PlayerPrefs::GetInt("level", -1), -1);
    EXPECT_EQ(PlayerPrefs::GetString("level"), "three");
}

TEST_F(ServicesPlayerPrefs, OnlySavedChangesReachTheDisk) {
    PlayerPrefs::SetInt("a", 1);
    PlayerPrefs::SetInt("b", 2);
    PlayerPrefs::SetInt("c", 3);
    PlayerPrefs::Save();
    PlayerPrefs::DeleteKey("a");
    PlayerPrefs::SetInt("b", 20);
    PlayerPrefs::Save();
    PlayerPrefs::SetInt("c", 30); // never saved
    // Drops c = 30, so the value 3 from the first Save is what remains.
    PlayerPrefs::Reopen();
    EXPECT_FALSE(PlayerPrefs::HasKey("a"));
    EXPECT_EQ(PlayerPrefs::GetInt("b"), 20);
    EXPECT_EQ(PlayerPrefs::GetInt("c"), 3);

    PlayerPrefs::DeleteAll();
    // Set after DeleteAll and before Save: the clearing must remove the old keys without taking
    // this later one with it.
    PlayerPrefs::SetInt("after clear", 1);
    EXPECT_FALSE(PlayerPrefs::HasKey("b"));
    PlayerPrefs::Save();
    PlayerPrefs::Reopen();
    EXPECT_FALSE(PlayerPrefs::HasKey("b"));
    EXPECT_FALSE(PlayerPrefs::HasKey("c"));
    EXPECT_EQ(PlayerPrefs::GetInt("after clear"), 1);
}

// A child process sets and saves, sets more without saving, and dies without closing the
// store; the parent then reads what was saved and nothing else.
TEST_F(ServicesPlayerPrefs, SavedDataSurvivesAKilledProcess) {
    struct Case {
        const char* name;
        // The lambdas capture nothing, so they convert to plain function pointers.
        void (*die)();
    };
    const Case cases[] = {
        {"SIGKILL", [] { ::kill(::getpid(), SIGKILL); }},
        {"_exit", [] { ::_exit(0); }},
        {"abort", [] {
             ::signal(SIGABRT, SIG_DFL);
             // The default action was restored first, so a handler installed by the test framework
             // or a sanitizer cannot step in.
             std::abort();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerPrefs::Reopen(); // no connection may cross the fork
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child must end inside this block; if it returned, it would carry on running the
        // tests as a second copy of the parent.
        if (child == 0) {
            PlayerPrefs::SetString("saved", c.name);
            PlayerPrefs::SetFloat("ratio", 0.25f);
            PlayerPrefs::Save();
            PlayerPrefs::SetString("unsaved", "lost");
            PlayerPrefs::SetString("saved", "overwritten but not saved");
            c.die();
            ::_exit(99);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A normal exit keeps its code in the second byte of the status, so 99 << 8 means that
        // die() returned and the fallback exit ran.
        EXPECT_NE(status, 99 << 8);
        PlayerPrefs::Reopen();
        // The value differs in each round, so one left over from the previous child cannot pass.
        EXPECT_EQ(PlayerPrefs::GetString("saved"), c.name);
        EXPECT_EQ(PlayerPrefs::GetFloat("ratio"), 0.25f);
        EXPECT_FALSE(PlayerPrefs::HasKey("unsaved"));
    }
}

// Collects the text of Error lines from the main-thread list while it is in scope, so a test can
// count what the store complained about. Other log types are ignored.
class ErrorLines {
public:
    ErrorLines() {
        _token = Application::logMessageReceived().Subscribe(
            [this](const std::string& text, const std::string&, LogType type) {
                std::lock_guard lock(_mutex);
                if (type == LogType::Error) _lines.push_back(text);
            });
    }
    // Runs before the mutex and the vector are destroyed, so the callback cannot outlive what it
    // uses.
    ~ErrorLines() { Application::logMessageReceived().Unsubscribe(_token); }
    std::vector<std::string> Lines() {
        std::lock_guard lock(_mutex);
        return _lines;
    }

private:
    CallbackToken _token;
    std::mutex _mutex;
    std::vector<std::string> _lines;
};

std::string ReadFile(const fs::path& p) {
    // Binary mode, because the bytes of two databases are compared exactly.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(ServicesPlayerPrefs, UnreadableDatabaseIsKeptAsideForAFreshStore) {
    struct Case {
        const char* name;
        void (*spoil)(const fs::path& db);
    };
    const Case cases[] = {
        {"not a database",
         [](const fs::path& db) { std::ofstream(db, std::ios::binary) << "these are not the bytes of a database"; }},
        {"damaged pages",
         [](const fs::path& db) {
             // A real store whose pages past the header were overwritten.
             for (int i = 0; i < 400; ++i) PlayerPrefs::SetString("key" + std::to_string(i), std::string(64, 'v'));
             // The 400 values alone take 400 * 64 = 25600 bytes, so the region overwritten below
             // lies within the stored data.
             PlayerPrefs::Save();
             // Makes the store let go of the file, so the later reads have to open the damaged
             // copy.
             PlayerPrefs::Reopen();
             std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
             // Leaves the first 4196 bytes intact, including SQLite's 100-byte header, so the file
             // still looks like a database at its start. The junk covers bytes 4196 to 12387.
             f.seekp(4096 + 100);
             std::string junk(8192, '\x5a');
             f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The store must not be holding the files that are deleted next.
        PlayerPrefs::Reopen();
        fs::path db = PlayerPrefs::DatabasePath();
        fs::remove(db);
        // A write-ahead log left behind would belong to the old database, not to the one about to
        // be planted.
        fs::remove(db.string() + "-wal");
        // Clears the previous case's leftovers, so exactly one set-aside file is expected below.
        for (const auto& p : Aside()) fs::remove(p);
        c.spoil(db);
        // Taken before the store touches the file, for the byte comparison with the copy set
        // aside.
        std::string spoiled = ReadFile(db);

        ErrorLines errors;
        // The first access finds the damage and switches to a fresh store; the next must use that
        // store without a second error.
        EXPECT_EQ(PlayerPrefs::GetInt("key0", -1), -1);
        EXPECT_FALSE(PlayerPrefs::HasKey("key1"));
        auto lines = errors.Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(db.string()), std::string::npos);
        EXPECT_NE(lines[0].find("kept as"), std::string::npos);

        auto aside = Aside();
        ASSERT_EQ(aside.size(), 1u);
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(aside[0].filename().string().rfind("PlayerPrefs.sqlite.corrupt-", 0), 0u);
        EXPECT_EQ(ReadFile(aside[0]), spoiled); // kept as it was, not overwritten

        // The fresh store works and lasts.
        PlayerPrefs::SetInt("fresh", 1);
        PlayerPrefs::Save();
        PlayerPrefs::Reopen();
        EXPECT_EQ(PlayerPrefs::GetInt("fresh"), 1);
        EXPECT_TRUE(errors.Lines().size() == 1u);
    }
}

TEST_F(ServicesPlayerPrefs, MissingDatabaseStartsEmptyWithoutAnError) {
    ErrorLines errors;
    // Neither SetUp nor asking for the path creates the file.
    EXPECT_FALSE(fs::exists(PlayerPrefs::DatabasePath()));
    EXPECT_EQ(PlayerPrefs::GetString("anything", "default"), "default");
    EXPECT_TRUE(errors.Lines().empty());
}

TEST_F(ServicesPlayerPrefs, FailedSaveKeepsTheChangesForTheNextSave) {
    PlayerPrefs::SetInt("first", 1);
    PlayerPrefs::Save();
    // One addition and one deletion are pending, so the retry must remember both kinds of change.
    PlayerPrefs::SetInt("second", 2);
    PlayerPrefs::DeleteKey("first");

    // Another process's writer holds the database: our Save cannot get in.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(PlayerPrefs::DatabasePath().c_str(), &other), SQLITE_OK);
    // Holds the database's write lock until the ROLLBACK below.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    {
        ErrorLines errors;
        PlayerPrefs::Save();
        auto lines = errors.Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("kept for the next Save"), std::string::npos);
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    // Nothing is set again here: the changes must come from what the failed Save held back.
    PlayerPrefs::Save();
    PlayerPrefs::Reopen();
    EXPECT_EQ(PlayerPrefs::GetInt("second"), 2);
    EXPECT_FALSE(PlayerPrefs::HasKey("first"));
}

// A write refused inside the save's transaction (here by a trigger on one key): nothing of
// that save reaches the disk, the transaction is rolled back (else the next save could not
// begin one, nor another connection change the schema), and the next save writes it all.
TEST_F(ServicesPlayerPrefs, WriteRefusedInsideTheSaveRollsBackAndTheNextSaveWorks) {
    PlayerPrefs::SetInt("kept", 1);
    PlayerPrefs::Save();
    // Runs SQL on a connection of its own, so it sees only committed data, and returns the first
    // column of each row. It uses EXPECT because ASSERT returns without a value and would not
    // compile in a lambda that returns rows.
    auto onDisk = [](const std::string& sql) {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(PlayerPrefs::DatabasePath().c_str(), &db), SQLITE_OK);
        std::vector<std::string> rows;
        // Captures nothing, so it can serve as a C callback; the rows travel through the void
        // pointer. Returning 0 tells SQLite to go on.
        auto collect = [](void* out, int, char** values, char**) {
            static_cast<std::vector<std::string>*>(out)->push_back(values[0] ? values[0] : "NULL");
            return 0;
        };
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), collect, &rows, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
        return rows;
    };
    // Fires only for the key 'locked', so the other inserts are accepted and the refusal hits a
    // transaction already under way.
    onDisk("CREATE TRIGGER refuse_locked BEFORE INSERT ON prefs WHEN NEW.key = 'locked' "
           "BEGIN SELECT RAISE(ABORT, 'refused'); END");

    PlayerPrefs::SetInt("kept", 2);
    PlayerPrefs::SetString("locked", "x");
    PlayerPrefs::SetFloat("later", 0.5f);
    {
        ErrorLines errors;
        PlayerPrefs::Save();
        auto lines = errors.Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("kept for the next Save"), std::string::npos);
    }
    // If any part of the refused save had been committed, this would show kept=2 or a row for
    // "later".
    EXPECT_EQ(onDisk("SELECT key || '=' || value FROM prefs ORDER BY key"), (std::vector<std::string>{"kept=1"}));

    // A schema change needs the write lock, so this would fail if the store had left its
    // transaction open.
    onDisk("DROP TRIGGER refuse_locked");
    {
        ErrorLines errors;
        PlayerPrefs::Save();
        // front() is evaluated only on failure, when there is at least one line to show.
        EXPECT_TRUE(errors.Lines().empty()) << errors.Lines().front();
    }
    // Makes the checks read the file and not the values still held in memory.
    PlayerPrefs::Reopen();
    EXPECT_EQ(PlayerPrefs::GetInt("kept"), 2);
    EXPECT_EQ(PlayerPrefs::GetString("locked"), "x");
    EXPECT_EQ(PlayerPrefs::GetFloat("later"), 0.5f);
}

} // namespace
