// A stand-in "Config" assembly for the launcher's and the player's tests: the game's config
// module row of the module table.
#include "core/Modules/ModuleBase.h"
#include "runtime/Type.h"

namespace LauncherFixture {
class ConfigModule final : public ModuleRuntime::Modules::ModuleBase {};
} // namespace LauncherFixture

MR_REGISTER_TYPE_AS(LauncherFixture::ConfigModule, "Config.ConfigModule", ModuleRuntime::Modules::ModuleBase)
