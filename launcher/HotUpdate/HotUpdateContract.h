#pragma once
// The names by which the system finds the hot-update game code: the content keys of its
// three assemblies in load order, the content labels, and the lookup of a loaded assembly.

#include <array>
#include <string_view>

#include "runtime/Type.h"

namespace ResourceUpdater::HotUpdateContract {

inline constexpr std::string_view StrippedAOTDllLabel = "StrippedAOTDll";
inline constexpr std::string_view HotUpdateDllLabel = "HotUpdateDll";

// Loaded in this order, after the supplementary-metadata files.
inline constexpr std::array<std::string_view, 3> HotUpdateAssemblyKeys = {
    "Assets/HotUpdateDlls/HotUpdateDll/Config.dll.bytes",
    "Assets/HotUpdateDlls/HotUpdateDll/Proto.dll.bytes",
    "Assets/HotUpdateDlls/HotUpdateDll/ProjectRuntime.dll.bytes",
};

inline constexpr std::string_view ConfigAssembly = "Config";
inline constexpr std::string_view ProtoAssembly = "Proto";
inline constexpr std::string_view ProjectRuntimeAssembly = "ProjectRuntime";

inline constexpr std::string_view ProtoDictType = "PbDict.DictReflection";
inline constexpr std::string_view ProtoDescriptorField = "descriptor";
inline constexpr std::string_view ServerHandleType = "ProjectRuntime.Net.ServerHandle";
inline constexpr std::string_view BridgeMessageHandleType = "ProjectRuntime.BridgeMessageHandle.BridgeMessageHandle";

// The first loaded assembly whose simple name is exactly `name`; InvalidOperationException
// "Cannot find assembly for <name>." when none is loaded.
const System::Assembly& FindAssembly(std::string_view name);

// A type of the named assembly by full name, or null; the assembly must be loaded.
const System::Type* FindType(std::string_view assemblyName, std::string_view fullName);

} // namespace ResourceUpdater::HotUpdateContract
