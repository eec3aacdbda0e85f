#pragma once
// The framework's folders, set from the application's paths on first use. Fields that are
// declared but never set are std::nullopt (null). Any thread may read them; writes belong
// to the main thread.

#include <optional>
#include <string>
#include <string_view>

#include "core/Define/PathConst.h"

namespace ModuleRuntime {

class DirDefine {
public:
    DirDefine() = delete;

    static PathConst& Editor();
    static PathConst& Runtime();
    static std::string& INTERNAL_DATA_DIR();
    static std::string& DOCUMENT_DIR();
    static std::string& DBGLOG_DIR();
    static std::optional<std::string>& ROOT_DIR();
    static std::optional<std::string>& EDITOR_MAP_CONFIG_DIR();
    static std::optional<std::string>& UIEditorTransLateOutPath();
    static std::optional<std::string>& SCENE_DIR();
    static std::string& UserPersistentDataPath();
    static bool& IsDirDefineInit();
    static std::string& ConfigDir();
    static std::optional<std::string>& DeviceMapPath();
    static std::string& AssetBundlesPath();
    static std::string& DeviceConfigPath();

    // Sets the folders from the application's paths; once only.
    static void InitDirDefine();
    // Drops every "Assets/", then cuts before the last "." (Assets/UI/Main.asset: UI/Main).
    static std::string GetRuntimeAssetPath(std::string_view fullPath);

    // Back to the state before first use; the next access initialises again.
    static void ResetForTests();
};

} // namespace ModuleRuntime
