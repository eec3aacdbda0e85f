#pragma once
// Brings the developer object (the template "Debug/Debug" of the built-in resources) into
// the running game, kept across scene loads. What it holds is content. Each call makes a
// new instance; nothing in the system calls it.

namespace ModuleRuntime::DebugTool {

class DebugInitializer {
public:
    static void InitializeDebugPrefab();
};

} // namespace ModuleRuntime::DebugTool
