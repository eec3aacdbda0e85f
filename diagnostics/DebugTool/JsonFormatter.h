#pragma once
// Indents compact JSON for a rich-text label: four blanks per level and, at every line
// start, a colour tag cycling through the given colours by level. A scanner, not a parser:
// it checks nothing and copies what it does not react to. Tags are opened, never closed.

#include <string>
#include <string_view>
#include <vector>

#include "engine/Math.h"

namespace ModuleRuntime::DebugTool::JsonFormatter {

// White for every level.
std::string FormatJson(std::string_view json);
// ArgumentException for an empty colour list, or for input that closes more brackets than
// it opens (the level would fall below 0).
std::string FormatJson(std::string_view json, const std::vector<Engine::Color>& indentationColors);

} // namespace ModuleRuntime::DebugTool::JsonFormatter
