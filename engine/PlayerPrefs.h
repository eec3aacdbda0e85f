#pragma once
// The player-preferences store: integers, floats and texts under text keys, kept in one
// SQLite database in persistentDataPath. Reads and writes go to an in-memory view; Save
// (and quitting) writes the changes in one synchronous transaction, so what Save returned
// from survives a killed process and what was never saved does not.
//
// Each key keeps the type it was last set with: reading it as another type gives the
// default. A database that cannot be read as a store is kept aside as
// "<name>.corrupt-<timestamp>" and a fresh store begins, with an error line.

#include <string>
#include <string_view>

namespace Engine {

class PlayerPrefs {
public:
    static void SetInt(std::string_view key, int value);
    static int GetInt(std::string_view key, int defaultValue = 0);
    static void SetFloat(std::string_view key, float value);
    static float GetFloat(std::string_view key, float defaultValue = 0.0f);
    static void SetString(std::string_view key, std::string_view value);
    static std::string GetString(std::string_view key, std::string_view defaultValue = {});
    static bool HasKey(std::string_view key);
    static void DeleteKey(std::string_view key);
    static void DeleteAll();

    // Writes every change since the last Save. A failure is logged and the changes are
    // kept for the next Save. Nothing happens when the store was never used.
    static void Save();

    // Forgets unsaved changes and closes the database; the next call reads the store afresh
    // from the current persistentDataPath.
    static void Reopen();

    // The database file of the current data root.
    static std::string DatabasePath();
};

} // namespace Engine
