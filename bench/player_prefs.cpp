// Preferences through PlayerPrefs against what a user would write by hand with SQLite: a
// database set up the same way (WAL, synchronous writes), prepared statements, and, as
// PlayerPrefs does, every value read once into a map guarded by a mutex, so that reads are
// compared with reads from memory and the one load with the one load. Every SQLite call of
// the peer is checked: a failure ends its benchmark with an error instead of timing nothing.
// Opening and durable writes wait for the disk: they are timed by the wall clock. The
// temporary folder is removed at exit.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/Application.h"
#include "engine/PlayerPrefs.h"

namespace {
namespace fs = std::filesystem;

class TempRoot {
public:
    TempRoot() {
        char pattern[] = "/tmp/mr-bench-prefs-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        path = pattern;
    }
    ~TempRoot() {
        Engine::PlayerPrefs::Reopen();  // closes the store's database
        Engine::Application::Reset();
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

const fs::path& Root() {
    static TempRoot root;
    return root.path;
}

std::vector<std::string> Keys(int n) {
    std::vector<std::string> keys;
    for (int i = 0; i < n; ++i) keys.push_back("Debug_Key_" + std::to_string(i));
    return keys;
}

void UsePrefs() {
    Engine::Application::SetDataRoot((Root() / "prefs").string());
    Engine::PlayerPrefs::Reopen();
}

// The hand-written store. `error` is set by the first failing call.
struct Plain {
    sqlite3* db = nullptr;
    sqlite3_stmt* upsert = nullptr;
    std::string error;
    std::mutex mutex;
    std::unordered_map<std::string, int> values;

    Plain() { Open(); }
    ~Plain() { Close(); }

    bool Ok(int rc, const char* what) {
        if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
        if (error.empty()) error = std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        return false;
    }
    void Open() {
        fs::create_directories(Root());
        if (!Ok(sqlite3_open_v2((Root() / "plain.sqlite").c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                nullptr),
                "open"))
            return;
        if (!Ok(sqlite3_exec(db,
                             "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA quick_check;"
                             "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value)",
                             nullptr, nullptr, nullptr),
                "set up"))
            return;
        sqlite3_stmt* select = nullptr;
        if (!Ok(sqlite3_prepare_v2(db, "SELECT key, value FROM prefs WHERE type = 0", -1, &select, nullptr), "select"))
            return;
        int rc;
        while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
            const auto* k = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
            values[std::string(k ? k : "", static_cast<std::size_t>(sqlite3_column_bytes(select, 0)))] =
                sqlite3_column_int(select, 1);
        }
        Ok(rc, "read");
        sqlite3_finalize(select);
        Ok(sqlite3_prepare_v3(db,
                              "INSERT INTO prefs (key, type, value) VALUES (?1, 0, ?2) "
                              "ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value",
                              -1, SQLITE_PREPARE_PERSISTENT, &upsert, nullptr),
           "prepare upsert");
    }
    void Close() {
        sqlite3_finalize(upsert);
        upsert = nullptr;
        sqlite3_close_v2(db);
        db = nullptr;
        values.clear();
    }
    int Get(std::string_view key) {
        std::lock_guard lock(mutex);
        auto it = values.find(std::string(key));
        return it == values.end() ? 0 : it->second;
    }
    // Written to the database now; the caller holds the transaction.
    bool Write(const std::string& key, int value) {
        std::lock_guard lock(mutex);
        values[key] = value;
        bool ok = Ok(sqlite3_bind_text(upsert, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC), "bind") &&
                  Ok(sqlite3_bind_int(upsert, 2, value), "bind") && Ok(sqlite3_step(upsert), "write");
        sqlite3_reset(upsert);
        return ok;
    }
    bool Exec(const char* sql) { return Ok(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), sql); }
};

bool Failed(benchmark::State& state, const Plain& plain) {
    if (plain.error.empty()) return false;
    state.SkipWithError(plain.error.c_str());
    return true;
}

// --- reads from memory -------------------------------------------------------------------

void BM_PlayerPrefsGetInt(benchmark::State& state) {
    UsePrefs();
    auto keys = Keys(27);
    for (std::size_t i = 0; i < keys.size(); ++i) Engine::PlayerPrefs::SetInt(keys[i], static_cast<int>(i));
    Engine::PlayerPrefs::Save();
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(Engine::PlayerPrefs::GetInt(keys[i++ % keys.size()]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlayerPrefsGetInt);

void BM_PlainMapGetInt(benchmark::State& state) {
    Plain plain;
    auto keys = Keys(27);
    plain.Exec("BEGIN IMMEDIATE");
    for (std::size_t i = 0; i < keys.size(); ++i) plain.Write(keys[i], static_cast<int>(i));
    plain.Exec("COMMIT");
    if (Failed(state, plain)) return;
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(plain.Get(keys[i++ % keys.size()]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainMapGetInt);

// --- opening the store: every value read into memory ----------------------------------------

void BM_PlayerPrefsOpenAndLoad(benchmark::State& state) {
    UsePrefs();
    Engine::PlayerPrefs::DeleteAll();
    auto keys = Keys(static_cast<int>(state.range(0)));
    for (std::size_t i = 0; i < keys.size(); ++i) Engine::PlayerPrefs::SetInt(keys[i], static_cast<int>(i));
    Engine::PlayerPrefs::Save();
    for (auto _ : state) {
        Engine::PlayerPrefs::Reopen();
        benchmark::DoNotOptimize(Engine::PlayerPrefs::GetInt(keys[0]));  // opens and loads
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlayerPrefsOpenAndLoad)->Arg(27)->Arg(500)->UseRealTime();

void BM_PlainOpenAndLoad(benchmark::State& state) {
    auto keys = Keys(static_cast<int>(state.range(0)));
    Plain plain;
    plain.Exec("DELETE FROM prefs");
    plain.Exec("BEGIN IMMEDIATE");
    for (std::size_t i = 0; i < keys.size(); ++i) plain.Write(keys[i], static_cast<int>(i));
    plain.Exec("COMMIT");
    if (Failed(state, plain)) return;
    for (auto _ : state) {
        plain.Close();
        plain.Open();
        benchmark::DoNotOptimize(plain.Get(keys[0]));
        if (Failed(state, plain)) break;
    }
    if (plain.error.empty() && plain.values.size() != keys.size()) state.SkipWithError("not every value was read");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainOpenAndLoad)->Arg(27)->Arg(500)->UseRealTime();

// --- writes made durable -----------------------------------------------------------------------

// One write made durable: the cost a caller pays for Set + Save.
void BM_PlayerPrefsSetIntAndSave(benchmark::State& state) {
    UsePrefs();
    int v = 0;
    for (auto _ : state) {
        Engine::PlayerPrefs::SetInt("Debug_ShowFPS", ++v);
        Engine::PlayerPrefs::Save();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlayerPrefsSetIntAndSave)->UseRealTime();

void BM_PlainUpsertCommit(benchmark::State& state) {
    Plain plain;
    int v = 0;
    for (auto _ : state) {
        if (!(plain.Exec("BEGIN IMMEDIATE") && plain.Write("Debug_ShowFPS", ++v) && plain.Exec("COMMIT")) &&
            Failed(state, plain))
            break;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainUpsertCommit)->UseRealTime();

// Many writes, then one Save: the usual pattern of a settings page.
void BM_PlayerPrefsSetManyThenSave(benchmark::State& state) {
    UsePrefs();
    auto keys = Keys(static_cast<int>(state.range(0)));
    int v = 0;
    for (auto _ : state) {
        for (const auto& k : keys) Engine::PlayerPrefs::SetInt(k, ++v);
        Engine::PlayerPrefs::Save();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlayerPrefsSetManyThenSave)->Arg(27)->Arg(500)->UseRealTime();

void BM_PlainUpsertManyThenCommit(benchmark::State& state) {
    Plain plain;
    auto keys = Keys(static_cast<int>(state.range(0)));
    int v = 0;
    for (auto _ : state) {
        bool ok = plain.Exec("BEGIN IMMEDIATE");
        for (const auto& k : keys) ok = ok && plain.Write(k, ++v);
        if (!(ok && plain.Exec("COMMIT")) && Failed(state, plain)) break;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainUpsertManyThenCommit)->Arg(27)->Arg(500)->UseRealTime();

} // namespace
