// Pooled adaptors, behaviours and the small pattern contracts.

#include "EntityTestSupport.h"

#include <gmock/gmock.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "core/Patterns/Behavior.h"
#include "core/Patterns/IAdaptee.h"
#include "core/Patterns/IAdaptor.h"
#include "core/Patterns/IDataObserver.h"
#include "core/Patterns/IFactory.h"
#include "core/Patterns/IRecycleStation.h"
#include "core/Patterns/ValidateInitializationFailedException.h"
#include "core/ReferencePool/ReferencePool.h"

namespace {

using namespace ModuleRuntime::Patterns;
using ModuleRuntime::ReferencePool;
using Engine::LogType;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class View;

// What a view shows of its model.
class IViewAdaptor : public virtual IAdaptor<> {
public:
    virtual std::string Shown() const = 0;
};

// Owns its current adaptor through a shared_ptr. SetTarget replaces it without adapting or
// releasing anything, which lets a test install a target directly.
class Model : public IAdaptee<IViewAdaptor> {
public:
    explicit Model(std::string n) : name(std::move(n)) {}
    std::shared_ptr<IViewAdaptor> Target() const override { return _target; }
    void SetTarget(std::shared_ptr<IViewAdaptor> target) override { _target = std::move(target); }
    std::string name;

private:
    std::shared_ptr<IViewAdaptor> _target;
};

// Pooled adaptor that offers the plain and the dependency form and counts its calls, so that the
// tests can tell which instance was adapted and which was only handed back.
class View : public IViewAdaptor, public IAdaptor<Model>, public IAdaptor<Model, int> {
public:
    void AdaptTo(const std::shared_ptr<Model>& adaptee) override {
        // Counted before the possible throw, so failed attempts are included; a failure leaves the
        // model link and the shown text as they were.
        ++adapts;
        if (failNext) throw std::runtime_error("adapt boom");
        _model = adaptee;
        shown = adaptee ? adaptee->name : "<none>";
    }
    void AdaptTo(const std::shared_ptr<Model>& adaptee, const int& dependency) override {
        // Goes through the plain form, so one call counts as one adaptation. That form also sets
        // the text anew, which keeps an earlier suffix from piling up: "hero" becomes "hero#3".
        AdaptTo(adaptee);
        shown += "#" + std::to_string(dependency);
    }
    std::string Shown() const override { return shown; }
    // Called when the view goes back to the pool. It drops the model and the text but leaves the
    // counters and failNext alone, so the tests can still read them afterwards.
    void Clear() override {
        ++clears;
        _model.reset();
        shown.clear();
    }
    int adapts = 0, clears = 0;
    bool failNext = false;
    std::string shown;

private:
    // A shared_ptr here would close a cycle with the model's _target, and neither object would be
    // freed.
    std::weak_ptr<Model> _model;  // the model owns its view
};

// Another adaptor kind the model could hold.
class Badge : public IViewAdaptor {
public:
    std::string Shown() const override { return "badge"; }
    void Clear() override {}
};

// The pool is static state shared by all tests, so it is reset on both sides of each one;
// otherwise idle views left by one test would change the counts in the next.
class PatternTest : public EntityTests::EntityTest {
protected:
    void SetUp() override {
        EntityTest::SetUp();
        ReferencePool::ResetForTests();
    }
    void TearDown() override {
        ReferencePool::ResetForTests();
        EntityTest::TearDown();
    }
    // Gives 0 both when the pool has no collection for View and when that collection has nothing
    // idle.
    static int IdleViews() {
        for (const auto& info : ReferencePool::GetAllReferencePoolInfos())
            if (info.Type() == &System::TypeOf<View>()) return info.UnusedReferenceCount();
        return 0;
    }
};

TEST_F(PatternTest, SecondAdaptorOfTheSameModelIsTheFirstAndTheSpareGoesBack) {
    auto model = std::make_shared<Model>("hero");
    auto first = ReferencePool::Acquire<View>();
    auto second = ReferencePool::Acquire<View>();
    auto a = IAdaptee<IViewAdaptor>::CreateAdaptor<Model, View>(model, first);
    // The model already has a View as target, so that one is adapted a second time and returned.
    // The instance passed in is released without being adapted, hence 2 and 0 in the counts below.
    auto b = IAdaptee<IViewAdaptor>::CreateAdaptor<Model, View>(model, second);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, std::shared_ptr<IViewAdaptor>(first));
    EXPECT_EQ(first->adapts, 2);
    EXPECT_EQ(second->adapts, 0);
    EXPECT_EQ(second->clears, 1);  // cleared by the pool
    EXPECT_EQ(IdleViews(), 1);
    EXPECT_EQ(a->Shown(), "hero");
    EXPECT_THAT(Texts(LogType::Exception), IsEmpty());
}

TEST_F(PatternTest, PassingTheCurrentTargetAgainDoesNotPoolIt) {
    auto model = std::make_shared<Model>("hero");
    auto view = ReferencePool::Acquire<View>();
    IAdaptee<IViewAdaptor>::CreateAdaptor<Model, View>(model, view);
    // Here the instance passed in is the target itself. It is adapted again, but releasing it as a
    // spare would clear a view that the model still shows.
    auto again = IAdaptee<IViewAdaptor>::CreateAdaptor<Model, View>(model, view);
    EXPECT_EQ(again, std::shared_ptr<IViewAdaptor>(view));
    EXPECT_EQ(view->clears, 0);
    EXPECT_EQ(IdleViews(), 0);  // not idle in the pool while the model holds it
    EXPECT_EQ(view->adapts, 2);
    // The pool would otherwise hand the model's own view to someone else.
    auto fresh = ReferencePool::Acquire<View>();
    EXPECT_NE(fresh, view);
}

TEST_F(PatternTest, NullInstanceIsRefusedBeforeAnythingElse) {
    auto model = std::make_shared<Model>("hero");
    auto view = ReferencePool::Acquire<View>();
    // Gives the model a usable target first, so the test shows that a null instance is refused
    // even when the target could have been reused; the count of 1 at the end proves that it was
    // not adapted again.
    IAdaptee<IViewAdaptor>::CreateAdaptor<Model, View>(model, view);
    try {
        IAdaptee<IViewAdaptor>::CreateAdaptor<Model, View>(model, std::shared_ptr<View>());
        FAIL() << "no error";
    } catch (const System::ArgumentException& e) {
        EXPECT_THAT(e.Message(), HasSubstr("Adaptor instace for "));
        EXPECT_THAT(e.Message(), HasSubstr("View is null, failed to create adaptor for "));
    }
    EXPECT_EQ(view->adapts, 1);
}

TEST_F(PatternTest, ATargetOfAnotherKindStaysAndTheSpareGoesBack) {
    auto model = std::make_shared<Model>("hero");
    auto badge = std::make_shared<Badge>();
    // A Badge is an IViewAdaptor but not a View, so the cast needed to adapt it to the model
    // fails. That is logged rather than thrown, and the model keeps what it has.
    model->SetTarget(badge);
    auto spare = ReferencePool::Acquire<View>();
    auto result = IAdaptee<IViewAdaptor>::CreateAdaptor<Model, View>(model, spare);
    EXPECT_EQ(result, std::shared_ptr<IViewAdaptor>(badge));
    EXPECT_EQ(spare->clears, 1);
    EXPECT_EQ(IdleViews(), 1);
    ASSERT_EQ(Texts(LogType::Exception).size(), 1u);
    EXPECT_THAT(Texts(LogType::Exception)[0], HasSubstr("Failed to cast adaptor "));
    EXPECT_THAT(Texts(LogType::Exception)[0], HasSubstr("make sure it's both inherited"));
}

TEST_F(PatternTest, NullModelAdaptsTheInstanceWithoutKeepingIt) {
    auto view = ReferencePool::Acquire<View>();
    // With no model there is nothing to store a target in, so the adapted instance itself comes
    // back and the caller's pointer is what keeps it.
    auto result = IAdaptee<IViewAdaptor>::CreateAdaptor<Model, View>(std::shared_ptr<Model>(), view);
    EXPECT_EQ(result, std::shared_ptr<IViewAdaptor>(view));
    EXPECT_EQ(view->shown, "<none>");

    // A failing adaptation of nothing is logged and gives nothing.
    auto failing = ReferencePool::Acquire<View>();
    failing->failNext = true;
    // The extra parentheses are needed because the preprocessor would otherwise split the macro's
    // arguments at the comma between the template arguments.
    EXPECT_EQ((IAdaptee<IViewAdaptor>::CreateAdaptor<Model, View>(nullptr, failing)), nullptr);
    EXPECT_EQ(Texts(LogType::Exception).size(), 1u);
}

TEST_F(PatternTest, FailingFirstAdaptationLeavesTheModelWithoutTarget) {
    auto model = std::make_shared<Model>("hero");
    auto view = ReferencePool::Acquire<View>();
    view->failNext = true;
    EXPECT_EQ((IAdaptee<IViewAdaptor>::CreateAdaptor<Model, View>(model, view)), nullptr);
    // The target must not be left pointing at a view whose adaptation threw; the error reaches the
    // caller only as a null result and a log entry.
    EXPECT_EQ(model->Target(), nullptr);
    EXPECT_EQ(Texts(LogType::Exception).size(), 1u);
}

TEST_F(PatternTest, DependencyFormPassesTheDependencyToEveryAdaptation) {
    auto model = std::make_shared<Model>("hero");
    auto view = ReferencePool::Acquire<View>();
    auto a = IAdaptee<IViewAdaptor>::CreateAdaptor<Model, View, int>(model, view, 3);
    EXPECT_EQ(a->Shown(), "hero#3");
    // The spare is not used: the first view is adapted again with 4, so the new dependency
    // replaces the old one instead of being ignored.
    auto b = IAdaptee<IViewAdaptor>::CreateAdaptor<Model, View, int>(model, ReferencePool::Acquire<View>(), 4);
    EXPECT_EQ(b->Shown(), "hero#4");
    EXPECT_EQ(a, b);

    auto direct = IAdaptor<Model, int>::CreateImpl(model, std::make_shared<View>(), 5);
    EXPECT_EQ(direct->Shown(), "hero#5");
    auto plain = IAdaptor<Model>::CreateImpl(model, std::make_shared<View>());
    EXPECT_EQ(plain->Shown(), "hero");
    // The direct form reports a missing instance as an ArgumentNullException.
    EXPECT_THROW(IAdaptor<Model>::CreateImpl(model, std::shared_ptr<View>()), System::ArgumentNullException);
}

// --- the small contracts --------------------------------------------------------------------

class Doubler : public IFactory<int, int>, public IRecycleStation<int>, public IAllDataObserver<std::string, int> {
public:
    int Produce(int input) override { return input * 2; }
    void Recycle(int input) override { recycled += input; }
    void OnUpdateData(std::string key, int newState) override { last = key + "=" + std::to_string(newState); }
    void OnDataCountUpdated() override { ++counts; }
    int recycled = 0, counts = 0;
    std::string last;
};

TEST_F(PatternTest, ContractsAndBehaviour) {
    Doubler d;
    // Calls go through references to the contracts, so overriding is tested as well as the
    // results. The conversion to IDataObserver also requires IAllDataObserver to derive from it.
    IFactory<int, int>& factory = d;
    IRecycleStation<int>& station = d;
    IDataObserver<std::string, int>& observer = d;
    EXPECT_EQ(factory.Produce(21), 42);
    station.Recycle(5);
    observer.OnUpdateData("hp", 7);
    d.OnDataCountUpdated();
    EXPECT_EQ(d.recycled, 5);
    EXPECT_EQ(d.last, "hp=7");
    EXPECT_EQ(d.counts, 1);

    auto behavior = std::make_shared<Behavior>();
    EXPECT_TRUE(behavior->HasBehavior());
    std::shared_ptr<IBehavior> asInterface = behavior;
    EXPECT_TRUE(asInterface->HasBehavior());

    ValidateInitializationFailedException e;
    // A default-made exception carries the standard text with the full type name, written with
    // dots rather than the C++ scope operator.
    EXPECT_EQ(e.Message(), "Exception of type 'ModuleRuntime.Patterns.ValidateInitializationFailedException' was thrown.");
}

} // namespace
