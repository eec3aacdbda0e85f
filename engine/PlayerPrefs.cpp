/*
 * Keeps preferences in a process-wide in-memory map, filled from SQLite on first use, and records
 * changes beside it until they are saved. Getters read only the map, while setters and deletes
 * change both the map and the record, so a read sees unsaved writes. Save replays the record in
 * one transaction and clears it only after the commit succeeds. One mutex guards the store, and
 * the functions that use it lock it before loading or touching anything. If the database cannot be
 * opened, the map works on alone.
 */
#include "engine/PlayerPrefs.h"

#include <sqlite3.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "engine/Application.h"
#include "engine/Debug.h"

namespace Engine {
namespace fs = std::filesystem;

namespace {

constexpr const char* FileName = "PlayerPrefs.sqlite";

// Stored in the type column. Bind writes Value's index there, so these numbers must follow the
// order of the variant's alternatives: a float has index 1, which is KindFloat. Reordering either
// one would misread existing databases.
enum Kind : int { KindInt = 0, KindFloat = 1, KindString = 2 };

using Value = std::variant<int, float, std::string>;

struct StringHash {
    using is_transparent = void;
    // Hashing through string_view gives a std::string and a view of the same text the same hash,
    // so lookups need no temporary string.
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

template <typename V>
using KeyMap = std::unordered_map<std::string, V, StringHash, std::equal_to<>>;

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

class SqliteError : public std::exception {
public:
    SqliteError(int code, std::string text) : code(code), text(std::move(text)) {}
    const char* what() const noexcept override { return text.c_str(); }
    // Primary SQLite result code; EnsureLoaded decides from it whether the file is moved aside.
    int code;
    std::string text;
};

struct Store {
    std::mutex mutex;
    bool loaded = false;
    std::string path;
    sqlite3* db = nullptr;
    sqlite3_stmt* upsert = nullptr;
    sqlite3_stmt* remove = nullptr;
    KeyMap<Value> values;
    // Holds the last unsaved change per key, so setting a key twice writes one row.
    KeyMap<std::optional<Value>> pending; // nullopt: delete
    // Save empties the table before it applies pending, so values set after DeleteAll survive.
    bool clearAll = false;

    // Finalizes the statements before closing their connection. The pointers are nulled, so a
    // second call does nothing, and a null db tells Save that there is no store to write to.
    void Close() {
        sqlite3_finalize(upsert);
        sqlite3_finalize(remove);
        upsert = remove = nullptr;
        if (db) sqlite3_close_v2(db);
        db = nullptr;
    }
};

Store& S() {
    // Never deleted, so the store can still be used while other static objects are being
    // destroyed.
    static auto* store = new Store;
    return *store;
}

void Check(sqlite3* db, int rc, const char* what) {
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
    std::string message = std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    // The low byte turns an extended code into its primary one: 779 becomes 11, SQLITE_CORRUPT.
    throw SqliteError(rc & 0xff, std::move(message));
}

void Exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = std::string(sql) + ": " + (error ? error : sqlite3_errstr(rc));
        sqlite3_free(error);
        throw SqliteError(rc & 0xff, std::move(message));
    }
}

sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    Check(db, sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr), sql);
    return stmt;
}

// Opens the database at s.path, checks it and reads every row into s.values.
void OpenAndLoad(Store& s) {
    // SQLite usually hands back a connection even when opening fails, so Check can read its
    // message and the caller's Close must still release it.
    int rc = sqlite3_open_v2(s.path.c_str(), &s.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    Check(s.db, rc, "open");
    sqlite3_busy_timeout(s.db, 2000);
    Exec(s.db, "PRAGMA journal_mode=WAL");
    Exec(s.db, "PRAGMA synchronous=FULL");
    {
        // An intact database answers with the single row "ok". The inner scope finalizes the check
        // before the table is created.
        Statement check{Prepare(s.db, "PRAGMA quick_check")};
        rc = sqlite3_step(check.stmt);
        Check(s.db, rc, "quick_check");
        const auto* result = reinterpret_cast<const char*>(sqlite3_column_text(check.stmt, 0));
        if (rc != SQLITE_ROW || !result || std::string_view(result) != "ok")
            throw SqliteError(SQLITE_CORRUPT, std::string("quick_check: ") + (result ? result : "no answer"));
    }
    Exec(s.db, "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value)");
    Statement select{Prepare(s.db, "SELECT key, type, value FROM prefs")};
    while ((rc = sqlite3_step(select.stmt)) == SQLITE_ROW) {
        // A zero-length value can come back as a null pointer, hence the fallback to "". Taking
        // the length from SQLite keeps zero bytes inside the text.
        const auto* k = reinterpret_cast<const char*>(sqlite3_column_blob(select.stmt, 0));
        std::string key(k ? k : "", static_cast<std::size_t>(sqlite3_column_bytes(select.stmt, 0)));
        int kind = sqlite3_column_int(select.stmt, 1);
        switch (kind) {
        case KindInt: s.values[key] = sqlite3_column_int(select.stmt, 2); break;
        case KindFloat:
            // SQLite keeps NaN as NULL.
            s.values[key] = sqlite3_column_type(select.stmt, 2) == SQLITE_NULL
                                ? std::numeric_limits<float>::quiet_NaN()
                                : static_cast<float>(sqlite3_column_double(select.stmt, 2));
            break;
        case KindString: {
            const auto* v = reinterpret_cast<const char*>(sqlite3_column_blob(select.stmt, 2));
            s.values[key] = std::string(v ? v : "", static_cast<std::size_t>(sqlite3_column_bytes(select.stmt, 2)));
            break;
        }
        // The row is skipped, not deleted: it stays in the table while its key counts as absent.
        default: Debug::LogWarning("PlayerPrefs: ignoring key \"" + key + "\" of unknown type " + std::to_string(kind));
        }
    }
    // The loop also ends on an error; throwing here stops a half-read table from passing as the
    // whole store.
    Check(s.db, rc, "read preferences");
    s.upsert = Prepare(s.db, "INSERT INTO prefs (key, type, value) VALUES (?1, ?2, ?3) "
                             "ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value");
    s.remove = Prepare(s.db, "DELETE FROM prefs WHERE key = ?1");
}

// Codes such as busy or cannot-open are left out, so a file that is only locked or out of reach
// stays where it is.
bool Unreadable(int code) { return code == SQLITE_CORRUPT || code == SQLITE_NOTADB || code == SQLITE_ERROR; }

std::string AsideName(const std::string& path) {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string base = path + ".corrupt-" + stamp;
    std::string candidate = base;
    std::error_code ec;
    // A second file set aside within the same second gets "-2", the next one "-3".
    for (int n = 2; fs::exists(candidate, ec); ++n) candidate = base + "-" + std::to_string(n);
    return candidate;
}

// Moves the database (and its write-ahead log, which belongs to it) out of the way.
std::string KeepAside(const std::string& path) {
    std::string aside = AsideName(path);
    std::error_code ec;
    fs::rename(path, aside, ec);
    // An empty name tells EnsureLoaded that the file could not be moved.
    if (ec) return {};
    // The log may hold commits not yet copied into the main file, so it follows under the matching
    // name. The shared-memory file is only an index that SQLite rebuilds.
    if (fs::exists(path + "-wal", ec)) fs::rename(path + "-wal", aside + "-wal", ec);
    fs::remove(path + "-shm", ec);
    return aside;
}

void EnsureLoaded(Store& s) {
    if (s.loaded) return;
    // Set before the open is tried, so a failed open is not repeated on each call; Reopen allows
    // another try.
    s.loaded = true;
    s.values.clear();
    s.pending.clear();
    s.clearAll = false;
    s.path = PlayerPrefs::DatabasePath();
    std::error_code ec;
    if (!fs::exists(s.path, ec)) Debug::Log("PlayerPrefs: no store at " + s.path + " yet, starting a new one");
    // The second attempt is for the fresh file after an unreadable one was moved; if it fails too,
    // nothing more is moved.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            OpenAndLoad(s);
            return;
        } catch (const SqliteError& e) {
            // Closes the connection before KeepAside renames the file, and drops rows read before
            // the failure.
            s.Close();
            s.values.clear();
            if (attempt == 0 && Unreadable(e.code)) {
                std::string aside = KeepAside(s.path);
                if (!aside.empty()) {
                    Debug::LogError("PlayerPrefs: the store " + s.path + " cannot be read (" + e.text +
                                    "); it was kept as " + aside + " and a fresh store begins");
                    continue;
                }
            }
            Debug::LogError("PlayerPrefs: cannot open the store " + s.path + " (" + e.text +
                            "); preferences are kept in memory only and will not be saved");
            return;
        }
    }
}

void Put(std::string_view key, Value value) {
    Store& s = S();
    std::lock_guard lock(s.mutex);
    EnsureLoaded(s);
    std::string k(key);
    // Copies the value here first, because the next line moves both key and value away.
    s.pending[k] = value;
    s.values[std::move(k)] = std::move(value);
}

template <typename T>
T Get(std::string_view key, T defaultValue) {
    Store& s = S();
    std::lock_guard lock(s.mutex);
    EnsureLoaded(s);
    auto it = s.values.find(key);
    if (it == s.values.end()) return defaultValue;
    // get_if gives null when the key holds another type, which leads to the default.
    if (const T* v = std::get_if<T>(&it->second)) return *v;
    return defaultValue;
}

void Bind(sqlite3* db, sqlite3_stmt* stmt, const std::string& key, const Value& value) {
    // SQLITE_STATIC means SQLite keeps the pointer without copying. The key and value live in
    // pending, which stays unchanged under the lock until Run has cleared the bindings.
    Check(db, sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC), "bind key");
    Check(db, sqlite3_bind_int(stmt, 2, static_cast<int>(value.index())), "bind type");
    if (const int* i = std::get_if<int>(&value)) {
        Check(db, sqlite3_bind_int(stmt, 3, *i), "bind value");
    } else if (const float* f = std::get_if<float>(&value)) {
        Check(db, std::isnan(*f) ? sqlite3_bind_null(stmt, 3) : sqlite3_bind_double(stmt, 3, *f), "bind value");
    } else {
        const auto& text = std::get<std::string>(value);
        Check(db, sqlite3_bind_text(stmt, 3, text.data(), static_cast<int>(text.size()), SQLITE_STATIC), "bind value");
    }
}

void Run(sqlite3* db, sqlite3_stmt* stmt, const char* what) {
    int rc = sqlite3_step(stmt);
    // Resets before checking the result, so the statement can be reused even when the step failed.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    Check(db, rc, what);
}

} // namespace

void PlayerPrefs::SetInt(std::string_view key, int value) { Put(key, value); }
int PlayerPrefs::GetInt(std::string_view key, int defaultValue) { return Get(key, defaultValue); }
void PlayerPrefs::SetFloat(std::string_view key, float value) { Put(key, value); }
float PlayerPrefs::GetFloat(std::string_view key, float defaultValue) { return Get(key, defaultValue); }
void PlayerPrefs::SetString(std::string_view key, std::string_view value) { Put(key, std::string(value)); }

std::string PlayerPrefs::GetString(std::string_view key, std::string_view defaultValue) {
    return Get(key, std::string(defaultValue));
}

bool PlayerPrefs::HasKey(std::string_view key) {
    Store& s = S();
    std::lock_guard lock(s.mutex);
    EnsureLoaded(s);
    return s.values.find(key) != s.values.end();
}

void PlayerPrefs::DeleteKey(std::string_view key) {
    Store& s = S();
    std::lock_guard lock(s.mutex);
    EnsureLoaded(s);
    auto it = s.values.find(key);
    if (it == s.values.end()) return;
    s.values.erase(it);
    // Recorded even if the key was never saved; deleting a missing row changes nothing.
    s.pending[std::string(key)] = std::nullopt;
}

void PlayerPrefs::DeleteAll() {
    Store& s = S();
    std::lock_guard lock(s.mutex);
    EnsureLoaded(s);
    s.values.clear();
    // Earlier changes are moot once the table is emptied. After DeleteAll and SetInt("a", 1), Save
    // clears the table and then inserts only "a".
    s.pending.clear();
    s.clearAll = true;
}

void PlayerPrefs::Save() {
    Store& s = S();
    std::lock_guard lock(s.mutex);
    if (!s.loaded || (s.pending.empty() && !s.clearAll)) return;
    if (!s.db) {
        Debug::LogError("PlayerPrefs: the store " + s.path + " is not open; preferences were not saved");
        return;
    }
    try {
        // Takes the write lock at once, so a competing writer shows up here and not halfway
        // through. It sits outside the inner try because a failed BEGIN leaves nothing to roll
        // back.
        Exec(s.db, "BEGIN IMMEDIATE");
        try {
            if (s.clearAll) Exec(s.db, "DELETE FROM prefs");
            for (const auto& [key, value] : s.pending) {
                if (value) {
                    Bind(s.db, s.upsert, key, *value);
                    Run(s.db, s.upsert, "write preference");
                } else {
                    Check(s.db, sqlite3_bind_text(s.remove, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC),
                          "bind key");
                    Run(s.db, s.remove, "delete preference");
                }
            }
            Exec(s.db, "COMMIT");
        } catch (...) {
            // Leaves both statements idle before the rollback, whose own result is ignored so that
            // the first error is the one reported.
            sqlite3_reset(s.upsert);
            sqlite3_reset(s.remove);
            sqlite3_exec(s.db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        s.pending.clear();
        s.clearAll = false;
    } catch (const SqliteError& e) {
        Debug::LogError("PlayerPrefs: saving to " + s.path + " failed (" + e.text + "); the changes are kept for the next Save");
    }
}

void PlayerPrefs::Reopen() {
    Store& s = S();
    std::lock_guard lock(s.mutex);
    s.Close();
    s.loaded = false;
    s.values.clear();
    s.pending.clear();
    s.clearAll = false;
}

std::string PlayerPrefs::DatabasePath() {
    return (fs::path(Application::persistentDataPath()) / FileName).string();
}

} // namespace Engine
