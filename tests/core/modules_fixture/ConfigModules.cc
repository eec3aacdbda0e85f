// Built as the assembly "Config".
#include "ModuleFixture.h"

#include "runtime/Type.h"

MODULE_FIXTURE_DEFINE(ConfigModule, "Config.ConfigModule")
