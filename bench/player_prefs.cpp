// Preference reads and writes through PlayerPrefs against a plain SQLite loop with prepared
// statements on a database set up the same way (WAL, synchronous writes).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/PlayerPrefs.h"

namespace {
namespace fs = std::filesystem;

const fs::path& Root() {
    static fs::path root = [] {
        char pattern[] = "/tmp/mr-bench-prefs-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        return fs::path(pattern);
    }();
    return root;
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

struct Plain {
    sqlite3* db = nullptr;
    sqlite3_stmt* upsert = nullptr;
    sqlite3_stmt* select = nullptr;
    Plain() {
        fs::create_directories(Root());
        sqlite3_open((Root() / "plain.sqlite").c_str(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                         "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value)",
                     nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO prefs (key, type, value) VALUES (?1, 0, ?2) "
                               "ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value",
                           -1, &upsert, nullptr);
        sqlite3_prepare_v2(db, "SELECT value FROM prefs WHERE key = ?1 AND type = 0", -1, &select, nullptr);
    }
    ~Plain() {
        sqlite3_finalize(upsert);
        sqlite3_finalize(select);
        sqlite3_close(db);
    }
    void Write(const std::string& key, int value) {
        sqlite3_bind_text(upsert, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        sqlite3_bind_int(upsert, 2, value);
        sqlite3_step(upsert);
        sqlite3_reset(upsert);
    }
    int Read(const std::string& key) {
        sqlite3_bind_text(select, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        int v = sqlite3_step(select) == SQLITE_ROW ? sqlite3_column_int(select, 0) : 0;
        sqlite3_reset(select);
        return v;
    }
};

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

void BM_SqliteSelectInt(benchmark::State& state) {
    Plain plain;
    auto keys = Keys(27);
    for (std::size_t i = 0; i < keys.size(); ++i) plain.Write(keys[i], static_cast<int>(i));
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(plain.Read(keys[i++ % keys.size()]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SqliteSelectInt);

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
BENCHMARK(BM_PlayerPrefsSetIntAndSave);

void BM_SqliteUpsertCommit(benchmark::State& state) {
    Plain plain;
    int v = 0;
    for (auto _ : state) {
        sqlite3_exec(plain.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        plain.Write("Debug_ShowFPS", ++v);
        sqlite3_exec(plain.db, "COMMIT", nullptr, nullptr, nullptr);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SqliteUpsertCommit);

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
BENCHMARK(BM_PlayerPrefsSetManyThenSave)->Arg(27)->Arg(500);

void BM_SqliteUpsertManyThenCommit(benchmark::State& state) {
    Plain plain;
    auto keys = Keys(static_cast<int>(state.range(0)));
    int v = 0;
    for (auto _ : state) {
        sqlite3_exec(plain.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (const auto& k : keys) plain.Write(k, ++v);
        sqlite3_exec(plain.db, "COMMIT", nullptr, nullptr, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SqliteUpsertManyThenCommit)->Arg(27)->Arg(500);

} // namespace
