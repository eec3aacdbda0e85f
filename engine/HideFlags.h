#pragma once
// How an object is kept out of saving, unloading and the editor's views. Headless nothing
// reads these but the code that sets them: they are recorded data.

#include <boost/describe/enum.hpp>

#include "runtime/Enum.h"

namespace Engine {

enum class HideFlags {
    None = 0,
    HideInHierarchy = 1,
    HideInInspector = 2,
    DontSaveInEditor = 4,
    NotEditable = 8,
    DontSaveInBuild = 16,
    DontUnloadUnusedAsset = 32,
    DontSave = 52,  // DontSaveInEditor | DontSaveInBuild | DontUnloadUnusedAsset
    HideAndDontSave = 61,
};
BOOST_DESCRIBE_ENUM(HideFlags, None, HideInHierarchy, HideInInspector, DontSaveInEditor, NotEditable,
                    DontSaveInBuild, DontUnloadUnusedAsset, DontSave, HideAndDontSave)
MR_FLAGS_ENUM(HideFlags);

} // namespace Engine
