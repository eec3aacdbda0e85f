// Built as the assembly "ModuleRuntime.": stand-ins for the system's modules.
#include "ModuleFixture.h"

#include "runtime/Type.h"

// The text names follow area, then class. UIModule and UIModuleV2 share the UIFrame area, so only
// the last part tells them apart.
MODULE_FIXTURE_DEFINE(TimeManager, "ModuleRuntime.TimeMgr.TimeManager")
MODULE_FIXTURE_DEFINE(EventModule, "ModuleRuntime.Event.EventModule")
MODULE_FIXTURE_DEFINE(UIModule, "ModuleRuntime.UIFrame.UIModule")
MODULE_FIXTURE_DEFINE(RootModule, "ModuleRuntime.Root.RootModule")
MODULE_FIXTURE_DEFINE(ServerModule, "ModuleRuntime.Net.ServerModule")
MODULE_FIXTURE_DEFINE(AtlasModule, "ModuleRuntime.Atlas.AtlasModule")
MODULE_FIXTURE_DEFINE(RenderSortingModule, "ModuleRuntime.RenderSorting.RenderSortingModule")
MODULE_FIXTURE_DEFINE(AssetsLoaderModule, "ModuleRuntime.Assets.AssetsLoaderModule")
MODULE_FIXTURE_DEFINE(BridgeModule, "ModuleRuntime.Bridge.BridgeModule")
MODULE_FIXTURE_DEFINE(SceneModule, "ModuleRuntime.Scene.SceneModule")
MODULE_FIXTURE_DEFINE(UIModuleV2, "ModuleRuntime.UIFrame.UIModuleV2")
MODULE_FIXTURE_DEFINE(ExtraModule, "ModuleRuntime.Fixture.ExtraModule")

namespace ModuleFixture {
// Defaulted here rather than inside the class, so this source file provides the constructor's
// definition. AbstractModule below does the same by hand and passes its own short name to
// TestModule.
NotAModule::NotAModule() = default;
AbstractModule::AbstractModule() : TestModule("AbstractModule") {}
} // namespace ModuleFixture

// Registered without a base type, while AbstractModule names TestModule as its base. One dotted
// name thus leads to a type with no recorded tie to TestModule.
MR_REGISTER_TYPE_AS(ModuleFixture::NotAModule, "ModuleRuntime.Fixture.NotAModule")
MR_REGISTER_TYPE_AS(ModuleFixture::AbstractModule, "ModuleRuntime.Fixture.AbstractModule", ModuleFixture::TestModule)
