// The dependency holders: the bean form logs its hook errors, the component form passes them on.

#include "EntityTestSupport.h"

#include <gmock/gmock.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/IOC/IocContainerBase.h"
#include "core/IOC/MonoIocContainerBase.h"
#include "engine/GameObject.h"
#include "engine/Player.h"

namespace {

using ModuleRuntime::IOC::IocContainerBase;
using ModuleRuntime::IOC::MonoIocContainerBase;
using Engine::LogType;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Holders keep this through a shared_ptr, so "no owner" is a null pointer and the tests compare
// owners by identity, not by name.
struct Owner {
    std::string name;
};

// Wraps either holder form, so both are tested through the same hooks. Each hook records its name
// before it may throw, so a failed hook still shows up in the list.
template <class Base>
class Recording : public Base {
public:
    std::vector<std::string> hooks;
    // Read anew at every hook call, so a test can make one call fail and let the next succeed on
    // the same holder.
    bool failCreate = false, failUpdate = false, failClear = false, failFrame = false;

protected:
    void OnIOCCreate() override {
        hooks.push_back("create");
        if (failCreate) throw std::runtime_error("create boom");
    }
    void OnIocUpdate() override {
        hooks.push_back("update");
        if (failUpdate) throw std::runtime_error("update boom");
    }
    void OnIOCClear() override {
        hooks.push_back("clear");
        if (failClear) throw std::runtime_error("clear boom");
    }
};

using BeanHolder = Recording<IocContainerBase<std::shared_ptr<Owner>>>;

class MonoHolder : public Recording<MonoIocContainerBase<std::shared_ptr<Owner>>> {
public:
    int frames = 0;

protected:
    // Counts before it throws, so a failing frame is counted as well.
    void InternalUpdate() override {
        ++frames;
        if (failFrame) throw std::runtime_error("frame boom");
    }
};

using IocTest = EntityTests::EntityTest;

TEST_F(IocTest, BeanFormCreatesOnceThenUpdatesAndClearsToEmpty) {
    auto holder = std::make_shared<BeanHolder>();
    auto a = std::make_shared<Owner>(Owner{"a"});
    auto b = std::make_shared<Owner>(Owner{"b"});
    holder->ClearIoc();  // empty: no hook, owner reset all the same
    EXPECT_THAT(holder->hooks, IsEmpty());
    holder->CreateIoc(a);
    // The holder is already created, so a second CreateIoc swaps the owner from a to b and runs
    // the update hook instead of the create hook.
    holder->CreateIoc(b);
    EXPECT_THAT(holder->hooks, ElementsAre("create", "update"));
    EXPECT_EQ(holder->Dependency(), b);
    EXPECT_TRUE(holder->HasCreated());
    holder->SetSwitchedDependency(a);
    // The switched dependency comes back as a std::any, so the cast must name exactly the stored
    // type; any other type would throw std::bad_any_cast.
    EXPECT_EQ(std::any_cast<std::shared_ptr<Owner>>(holder->SwitchedDependency()), a);
    // Its bean lifecycle is apart.
    holder->Init();
    holder->Clear();
    EXPECT_TRUE(holder->HasCreated());
    holder->ClearIoc();
    EXPECT_THAT(holder->hooks, ElementsAre("create", "update", "clear"));
    EXPECT_FALSE(holder->HasCreated());
    EXPECT_EQ(holder->Dependency(), nullptr);
}

TEST_F(IocTest, BeanFormLogsHookErrorsAndEndsEmpty) {
    auto holder = std::make_shared<BeanHolder>();
    auto a = std::make_shared<Owner>(Owner{"a"});
    holder->failCreate = true;
    EXPECT_NO_THROW(holder->CreateIoc(a));
    EXPECT_FALSE(holder->HasCreated());
    // The owner is stored although creation failed, so a set owner is no proof of creation;
    // HasCreated is what tells the two states apart.
    EXPECT_EQ(holder->Dependency(), a);
    EXPECT_THAT(Texts(LogType::Error), ElementsAre("Ioc Create Error : create boom"));

    holder->failCreate = false;
    holder->CreateIoc(a);
    holder->failClear = true;
    EXPECT_NO_THROW(holder->ClearIoc());
    EXPECT_FALSE(holder->HasCreated());
    EXPECT_EQ(holder->Dependency(), nullptr);
    // A failed clear is logged under the Exception kind, a failed create under Error, so the
    // earlier create error does not count here.
    EXPECT_EQ(Texts(LogType::Exception).size(), 1u);
}

TEST_F(IocTest, ComponentFormRunsItsFrameHookOnlyOnceCreated) {
    auto go = Engine::GameObject::Create("holder");
    Engine::Ref<MonoHolder> holder = go->AddComponent<MonoHolder>();
    auto a = std::make_shared<Owner>(Owner{"a"});
    Engine::Player::Step();
    EXPECT_EQ(holder->frames, 0);
    holder->CreateIoc(a);
    // Passing the same owner again still counts as an update; equal owners are not skipped.
    holder->CreateIoc(a);
    EXPECT_THAT(holder->hooks, ElementsAre("create", "update"));
    Engine::Player::Step();
    Engine::Player::Step();
    EXPECT_EQ(holder->frames, 2);

    holder->failFrame = true;
    // The error from the frame hook does not leave Step; it ends as one Exception entry in the
    // log.
    Engine::Player::Step();
    EXPECT_EQ(Texts(LogType::Exception).size(), 1u);

    // Destroying the component clears it once.
    MonoHolder* raw = holder.Get();
    Engine::Object::DestroyImmediate(holder);
    EXPECT_THAT(raw->hooks, ElementsAre("create", "update", "clear"));
}

TEST_F(IocTest, ComponentFormPassesHookErrorsOn) {
    auto go = Engine::GameObject::Create("holder");
    Engine::Ref<MonoHolder> holder = go->AddComponent<MonoHolder>();
    auto a = std::make_shared<Owner>(Owner{"a"});
    holder->failCreate = true;
    EXPECT_THROW(holder->CreateIoc(a), std::runtime_error);
    EXPECT_FALSE(holder->HasCreated());
    EXPECT_EQ(holder->IocOwner(), a);
    // The component form does both: it logs the error under its own prefix and then lets it reach
    // the caller.
    EXPECT_THAT(Texts(LogType::Error), ElementsAre("MonoIoc Create Error : create boom"));
    Engine::Player::Step();
    EXPECT_EQ(holder->frames, 0);

    holder->failCreate = false;
    holder->CreateIoc(a);
    holder->failClear = true;
    EXPECT_THROW(holder->ClearIoc(), std::runtime_error);
    // A clear that throws leaves the created flag and the owner in place, so ClearIoc can be
    // called again, as below. The bean form ends empty in the same case.
    EXPECT_TRUE(holder->HasCreated());  // unchanged
    EXPECT_EQ(holder->IocOwner(), a);
    EXPECT_EQ(CountContaining("MonoIoc Clear Error : clear boom"), 1);
    holder->failClear = false;
    holder->ClearIoc();
    EXPECT_FALSE(holder->HasCreated());
    EXPECT_EQ(holder->IocOwner(), nullptr);
}

} // namespace
