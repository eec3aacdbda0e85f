/*
 * Pins the names the launcher and the hot-update assemblies have to agree on, and the lookups that
 * use them. Assemblies are found by name among those loaded in the process, so opening a library
 * comes before looking up its assembly, type and static field. A failed assembly lookup throws
 * with the requested name in the message.
 */
#include <dlfcn.h>

#include <string>

#include <gtest/gtest.h>

#include "launcher/HotUpdate/HotUpdateContract.h"
#include "runtime/Exception.h"
#include "runtime/TypeStatics.h"

namespace HU = ResourceUpdater::HotUpdateContract;

namespace {

TEST(HotUpdateContractTest, NamesInLoadOrder) {
    ASSERT_EQ(HU::HotUpdateAssemblyKeys.size(), 3u);
    EXPECT_EQ(HU::HotUpdateAssemblyKeys[0], "Assets/HotUpdateDlls/HotUpdateDll/Config.dll.bytes");
    EXPECT_EQ(HU::HotUpdateAssemblyKeys[1], "Assets/HotUpdateDlls/HotUpdateDll/Proto.dll.bytes");
    EXPECT_EQ(HU::HotUpdateAssemblyKeys[2], "Assets/HotUpdateDlls/HotUpdateDll/ProjectRuntime.dll.bytes");
    EXPECT_EQ(HU::StrippedAOTDllLabel, "StrippedAOTDll");
    EXPECT_EQ(HU::HotUpdateDllLabel, "HotUpdateDll");
}

TEST(HotUpdateContractTest, MissingAssemblyFailsWithItsName) {
    // The last two names come close to "Proto" but must still fail: a lookup neither trims a
    // trailing dot nor ignores case.
    for (const char* name : {"ProjectRuntime", "Proto.", "proto"}) {
        try {
            HU::FindAssembly(name);
            ADD_FAILURE() << name;
        } catch (const System::InvalidOperationException& e) {
            EXPECT_EQ(e.Message(), std::string("Cannot find assembly for ") + name + ".");
        }
    }
}

TEST(HotUpdateContractTest, ProtoDescriptorFromALoadedLibrary) {
    // Opening the library is what makes the "Proto" assembly known to FindAssembly.
    void* handle = dlopen(MR_HOTUPDATE_PROTO_FIXTURE, RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    const auto& proto = HU::FindAssembly(HU::ProtoAssembly);
    EXPECT_EQ(proto.Name(), "Proto");
    const System::Type* dict = HU::FindType(HU::ProtoAssembly, HU::ProtoDictType);
    ASSERT_NE(dict, nullptr);
    using System::Reflection::BindingFlags;
    // The field is non-public and static, so both flags are needed to reach it.
    const auto* descriptor = System::Reflection::GetStaticValue<std::string>(
        *dict, HU::ProtoDescriptorField, BindingFlags::NonPublic | BindingFlags::Static);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(*descriptor, "file descriptor with CMD");
    // Public lookups do not see the non-public field.
    EXPECT_EQ(System::Reflection::FindStatic(*dict, HU::ProtoDescriptorField, BindingFlags::Public | BindingFlags::Static),
              nullptr);
}

} // namespace
