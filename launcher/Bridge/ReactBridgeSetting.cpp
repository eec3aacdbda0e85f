/*
 * Answers the bridge question from one replaceable function kept in a function-local static; an
 * installed source is asked again on every call.
 */
#include "launcher/Bridge/ReactBridgeSetting.h"

#include "core/Log/CommonLog.h"
#include "engine/Application.h"
#include "launcher/PackageConfig/PackageConfigUtil.h"

namespace ModuleRuntime::Bridge {

namespace {
ReactBridgeSource& Source() {
    static ReactBridgeSource source;
    return source;
}
} // namespace

bool IsUseReactBridge() {
    if (!Source()) return PackageConfig::PackageConfigUtil::IsUseReactBridge();
    // The editor check comes before the installed source is called, so a source is not consulted
    // there.
    if (Engine::Application::isEditor()) return false;
    std::optional<bool> value = Source()();
    if (!value) {
        Log::CommonLog::Error("IsUseReactBridge时，packageConfig没有加载成功！");
        return false;
    }
    return *value;
}

void SetReactBridgeSource(ReactBridgeSource source) { Source() = std::move(source); }

} // namespace ModuleRuntime::Bridge
