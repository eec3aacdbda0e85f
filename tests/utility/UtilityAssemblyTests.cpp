// Utility::Assembly's snapshot and cache, and Helper::CreateHelper on the engine's scenes.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <string>
#include <vector>

#include "core/Entity/Entity.h"
#include "engine/GameObject.h"
#include "engine/Player.h"
#include "engine/Scene.h"
#include "engine/Transform.h"
#include "runtime/Exception.h"
#include "runtime/Type.h"
#include "utility/Assembly/Assembly.h"
#include "utility/Helper/Helper.h"
#include "utility/Random/Random.h"

namespace UtilityTests {
class HelperBase : public Engine::MonoBehaviour {
public:
    int value = 0;
};
class SpecialHelper : public HelperBase {};
// Derives from HelperBase, so it passes a check on the base type, but the pure virtual means no
// instance can be made. It separates "wrong type" from "right type that cannot be created".
class AbstractHelper : public HelperBase {
public:
    virtual void Must() = 0;
};
// A valid component that is unrelated to HelperBase, for the case where the name resolves but the
// result would not be a T.
class NotAHelper : public Engine::MonoBehaviour {};
} // namespace UtilityTests

// Registration makes these types reachable by name. The tests look them up in dotted form, such as
// "UtilityTests.SpecialHelper", and the second argument names the base type.
MR_REGISTER_TYPE(UtilityTests::HelperBase)
MR_REGISTER_TYPE(UtilityTests::SpecialHelper, UtilityTests::HelperBase)
MR_REGISTER_TYPE(UtilityTests::AbstractHelper, UtilityTests::HelperBase)
MR_REGISTER_TYPE(UtilityTests::NotAHelper)

namespace {

using ModuleRuntime::Helper;
using AssemblyUtil = ModuleRuntime::Utility::Assembly;
using UtilityTests::HelperBase;

TEST(UtilityAssembly, LookupOverTheSnapshot) {
    const auto* entity = AssemblyUtil::GetType("ModuleRuntime.Entity");
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity, &System::TypeOf<ModuleRuntime::Entity>());
    // The same name again: a repeated lookup must give the same pointer as the first one.
    EXPECT_EQ(AssemblyUtil::GetType("ModuleRuntime.Entity"), entity);
    EXPECT_EQ(AssemblyUtil::GetType("ModuleRuntime.Entity, ModuleRuntime"), entity);
    EXPECT_EQ(AssemblyUtil::GetType("No.Such.Type"), nullptr);

    auto types = AssemblyUtil::GetTypes();
    EXPECT_NE(std::find(types.begin(), types.end(), entity), types.end());
    // The vector starts with a stale null entry, so equality with types holds only if GetTypes
    // replaces the contents instead of appending to them.
    std::vector<const System::Type*> filled{nullptr};
    AssemblyUtil::GetTypes(&filled);
    EXPECT_EQ(filled, types);
}

TEST(UtilityAssembly, LibrariesOpenedLaterAreNotInTheSnapshot) {
    // This call must come before dlopen. If the snapshot were first taken after it, the new
    // library could be part of it and the checks below would fail.
    auto snapshot = AssemblyUtil::GetAssemblies();  // taken now at the latest
    void* handle = dlopen(MR_TEST_ASM_EXTRA, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    // Proves that the library loaded and registered its type; without this, the null results below
    // would also pass for a name that exists nowhere.
    ASSERT_NE(System::Type::GetType("TestAsmA.Extra.Gizmo"), nullptr);  // the process sees it
    EXPECT_EQ(AssemblyUtil::GetType("TestAsmA.Extra.Gizmo"), nullptr);
    EXPECT_EQ(AssemblyUtil::GetType("TestAsmA.Extra.Gizmo, TestAsmA.Extra"), nullptr);
    EXPECT_EQ(AssemblyUtil::GetAssemblies().size(), snapshot.size());
}

// The cache and the shared generators are used from any thread (run under tsan).
TEST(UtilityAssembly, LookupsFromManyThreads) {
    // Filled before the threads start and only read by them, so the vector itself needs no lock.
    std::vector<std::string> names;
    for (const auto* type : AssemblyUtil::GetTypes()) names.push_back(type->FullName());
    ASSERT_FALSE(names.empty());
    // Workers only count mismatches here; the single assertion runs on the main thread after the
    // joins.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // Each thread starts at its own offset and steps by 7: thread 0 asks for 0, 7, 14
                // and thread 1 for 1, 8, 15, wrapped to the list size. Lookups of different names
                // thus overlap in time.
                const auto& name = names[static_cast<std::size_t>(i * 7 + t) % names.size()];
                const auto* type = AssemblyUtil::GetType(name);
                if (!type || type->FullName() != name) ++wrong;
                // The drawn numbers are dropped; these two calls are here to put the shared
                // generators under concurrent use.
                ModuleRuntime::Utility::Rnd().Next(10);
                ModuleRuntime::Utility::Random::GetRandom(10);
            }
        });
    // The lambdas hold names and wrong by reference, so the threads have to end before this scope
    // does.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(UtilityAssembly, MisuseMessages) {
    try {
        AssemblyUtil::GetType("");
        // Reached only when nothing was thrown, so a silent return fails the test too.
        FAIL();
    } catch (const System::InvalidOperationException& e) {
        EXPECT_EQ(e.Message(), "Type name is invalid.");
    }
    try {
        AssemblyUtil::GetTypes(nullptr);
        FAIL();
    } catch (const System::InvalidOperationException& e) {
        EXPECT_EQ(e.Message(), "Results is invalid.");
    }
}

class HelperCreation : public ::testing::Test {
protected:
    void SetUp() override { Engine::Player::ResetForTests(); }
    void TearDown() override { Engine::Player::ResetForTests(); }
    // Not a plain query: it advances the player by one frame. Both sides of a before/after
    // comparison therefore go through it, and objects pending destruction are not counted.
    static int RootCount() {
        Engine::Player::RunFrames(1);  // destroyed objects leave at the frame's end
        return Engine::SceneManager::GetActiveScene().rootCount();
    }
};

TEST_F(HelperCreation, FromACustomInstance) {
    auto holder = Engine::GameObject::Create("Helper");
    auto instance = holder->AddComponent<HelperBase>();
    instance->value = 7;
    // With index 0, an instance that already lives in a scene is used as it is; index 1 below asks
    // for a further helper and gets a clone.
    EXPECT_EQ(Helper::CreateHelper<HelperBase>("", instance, 0), instance);
    auto clone = Helper::CreateHelper<HelperBase>("", instance, 1);
    ASSERT_TRUE(clone);
    EXPECT_NE(clone, instance);
    // The default is 0, so 7 shows that the clone carries the field value and is not a freshly
    // added component.
    EXPECT_EQ(clone->value, 7);

    auto prefab = Engine::GameObject::CreateAsset("Prefab");
    auto fromTemplate = prefab->AddComponent<HelperBase>();
    // Index 0 again, but this instance belongs to an asset, not to a scene, so it has to be
    // cloned, and the clone must land in a valid scene.
    auto made = Helper::CreateHelper<HelperBase>("", fromTemplate, 0);
    ASSERT_TRUE(made);
    EXPECT_NE(made, fromTemplate);
    EXPECT_TRUE(made->gameObject()->scene().IsValid());

    EXPECT_FALSE(Helper::CreateHelper<HelperBase>("", Engine::Ref<HelperBase>(), 0));
    // The instance Ref is still held here, but its object is destroyed along with the holder. The
    // next line shows that such a reference is treated like the null one above.
    Engine::Object::DestroyImmediate(Engine::Ref<Engine::Object>(holder));
    EXPECT_FALSE(Helper::CreateHelper<HelperBase>("", instance, 1));
}

TEST_F(HelperCreation, ByTypeName) {
    int before = RootCount();
    auto special = Helper::CreateHelper<HelperBase>("UtilityTests.SpecialHelper", Engine::Ref<HelperBase>());
    ASSERT_TRUE(special);
    // The Ref is typed as HelperBase, so the cast is what proves that the named derived type was
    // created.
    EXPECT_NE(dynamic_cast<UtilityTests::SpecialHelper*>(special.Get()), nullptr);
    EXPECT_EQ(RootCount(), before + 1);
    // Not a T, unknown, or refused by the engine: null, and no object left behind.
    EXPECT_FALSE(Helper::CreateHelper<HelperBase>("UtilityTests.NotAHelper", Engine::Ref<HelperBase>()));
    EXPECT_FALSE(Helper::CreateHelper<HelperBase>("UtilityTests.Missing", Engine::Ref<HelperBase>()));
    EXPECT_FALSE(Helper::CreateHelper<HelperBase>("UtilityTests.AbstractHelper", Engine::Ref<HelperBase>()));
    // Still one more root than at the start: the one from special. The frame run inside RootCount
    // gives host objects of the three failed attempts time to leave before counting.
    EXPECT_EQ(RootCount(), before + 1);
}

TEST_F(HelperCreation, EngineAddsComponentsByType) {
    auto go = Engine::GameObject::Create("Host");
    EXPECT_TRUE(go->AddComponent(System::TypeOf<UtilityTests::SpecialHelper>()));
    EXPECT_FALSE(go->AddComponent(System::TypeOf<UtilityTests::AbstractHelper>()));
    EXPECT_FALSE(go->AddComponent(System::TypeOf<ModuleRuntime::Entity>()));  // not a component
    // The object already has its Transform, and a second one is refused with null.
    EXPECT_FALSE(go->AddComponent(System::TypeOf<Engine::Transform>()));
    EXPECT_EQ(go->componentCount(), 2u);  // its Transform and the one helper
}

} // namespace
