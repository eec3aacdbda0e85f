#pragma once
// Whether the web build talks to its host page through the host's own (React) bridge. The
// answer is the package configuration's (PackageConfigUtil::IsUseReactBridge) unless a test
// installs a source of its own.

#include <functional>
#include <optional>

namespace ModuleRuntime::Bridge {

// The record's useReactBridge, or none while no package record is loaded.
using ReactBridgeSource = std::function<std::optional<bool>()>;

// False in the editor. Without a record: the error line
// "IsUseReactBridge时，packageConfig没有加载成功！" and false. Otherwise the record's value.
bool IsUseReactBridge();

// Installs where the answer comes from (null: the package configuration again).
void SetReactBridgeSource(ReactBridgeSource source);

} // namespace ModuleRuntime::Bridge
