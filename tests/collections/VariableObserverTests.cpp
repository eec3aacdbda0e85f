// Observable value holders: the setter rule, callbacks and their errors, clearing, pooling,
// text forms and the rewrite of new values by a derived class.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "VariableTestSupport.h"
#include "collections/Variable/Variable.h"
#include "core/ReferencePool/ReferencePool.h"

using namespace ModuleRuntime::DataStructures::Variables;
using ModuleRuntime::ReferencePool;

namespace {

class VariableObserver : public VariablePoolTests::EngineFixture {};

// A callback that journals what it hears.
struct Heard {
    std::vector<int> values;
    ObserverVariable<int>::Callback Callback() {
        return [this](const int& v) { values.push_back(v); };
    }
};

TEST_F(VariableObserver, AChangeCallsEachCallbackOnceAndKeepsTheLastValue) {
    auto v = ObserverVariable<int>::Create(5);
    Heard c;
    v->SetCallback(c.Callback());

    v->SetValue(7);
    EXPECT_EQ(c.values, std::vector<int>{7});
    EXPECT_EQ(v->LastValue(), 5);
    EXPECT_EQ(v->Value(), 7);

    // The same value again: nothing changes, nobody hears.
    v->SetValue(7);
    EXPECT_EQ(c.values, std::vector<int>{7});
    EXPECT_EQ(v->LastValue(), 5);
    int plain = *v;  // the conversion to the value
    EXPECT_EQ(plain, 7);
}

TEST_F(VariableObserver, CallbacksRunInOrderAndRemoveTakesTheLastEqualOne) {
    auto v = ObserverVariable<int>::Create(0);
    std::vector<std::string> order;
    ObserverVariable<int>::Callback a = [&](const int&) { order.push_back("a"); };
    ObserverVariable<int>::Callback b = [&](const int&) { order.push_back("b"); };
    v->SetCallback(a).SetCallback(b).SetCallback(a).SetCallback(nullptr);
    v->SetValue(1);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "a"}));

    order.clear();
    v->RemoveCallback(a).RemoveCallback(nullptr);
    v->SetValue(2);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
}

TEST_F(VariableObserver, TriggerChangeAndInvokeAndSetCallback) {
    auto v = ObserverVariable<int>::Create(3);
    Heard first;
    v->SetCallback(first.Callback());
    v->TriggerChange();  // nothing changed, still heard
    EXPECT_EQ(first.values, std::vector<int>{3});

    Heard second;
    v->InvokeAndSetCallback(second.Callback());
    EXPECT_EQ(second.values, std::vector<int>{3});
    v->SetValue(4);
    EXPECT_EQ(second.values, (std::vector<int>{3, 4}));

    // A first call that fails reaches the caller, and the callback is not added.
    int failing = 0;
    EXPECT_THROW(v->InvokeAndSetCallback([&](const int&) {
        ++failing;
        throw std::runtime_error("no");
    }),
                 std::runtime_error);
    v->SetValue(5);
    EXPECT_EQ(failing, 1);
}

TEST_F(VariableObserver, AFailingCallbackIsLoggedOnceKeepsTheValueAndSkipsTheRest) {
    auto v = ObserverVariable<int>::Create(1);
    Heard before, after;
    v->SetCallback(before.Callback());
    v->SetCallback([](const int&) { throw System::InvalidOperationException("broken callback"); });
    v->SetCallback(after.Callback());
    TakeLog();

    v->SetValue(2);
    EXPECT_EQ(v->Value(), 2);
    EXPECT_EQ(before.values, std::vector<int>{2});
    EXPECT_TRUE(after.values.empty());
    auto errors = TakeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("OnValueChangeCallbackInternal: ", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find("broken callback"), std::string::npos) << errors[0];

    // TriggerChange catches the same way.
    v->TriggerChange();
    EXPECT_EQ(TakeErrors().size(), 1u);
}

TEST_F(VariableObserver, ClearResetsToTheDefaultAndNotifiesNobody) {
    auto v = ObserverVariable<int>::Create(5);
    Heard c;
    v->SetCallback(c.Callback());
    v->Clear();
    EXPECT_EQ(v->Value(), 0);
    EXPECT_EQ(v->LastValue(), 5);
    EXPECT_TRUE(c.values.empty());
    v->SetValue(1);  // the callback is gone too
    EXPECT_TRUE(c.values.empty());
}

TEST_F(VariableObserver, APooledVariableComesBackCleared) {
    auto v = ObserverVariable<int>::Create(5);
    Heard c;
    v->SetCallback(c.Callback());
    v->SetValue(9);
    ObserverVariable<int>* address = v.get();
    ReferencePool::Release(v);
    v.reset();

    auto again = ObserverVariable<int>::Create(0);
    ASSERT_EQ(again.get(), address);  // the same object, reused
    EXPECT_EQ(again->Value(), 0);
    EXPECT_EQ(again->LastValue(), 9);  // what the release's reset left there
    again->SetValue(1);
    EXPECT_EQ(c.values, std::vector<int>{9});

    // Plain variables pool too, and each conversion takes its own instance.
    auto a = Variable<int>::Create(1);
    auto b = Variable<int>::Create(1);
    EXPECT_NE(a.get(), b.get());
}

TEST_F(VariableObserver, EqualityFollowsCSharp) {
    // NaN equals NaN: writing it twice is one change.
    struct CountingFloat : Variable<float> {
        int changes = 0;
        void OnValueChangeCallbackInternal() override { ++changes; }
    };
    CountingFloat f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    f.SetValue(nan);
    f.SetValue(nan);
    EXPECT_EQ(f.changes, 1);
    EXPECT_TRUE(std::isnan(f.Value()));

    // Shared objects compare by identity.
    auto first = std::make_shared<int>(1);
    struct CountingPtr : Variable<std::shared_ptr<int>> {
        int changes = 0;
        void OnValueChangeCallbackInternal() override { ++changes; }
    };
    CountingPtr p;
    p.SetValue(first);
    p.SetValue(first);
    p.SetValue(std::make_shared<int>(1));
    EXPECT_EQ(p.changes, 2);
}

TEST_F(VariableObserver, TextForms) {
    Variable<std::optional<std::string>> text;
    EXPECT_EQ(text.ToString(), "<Null System.String>");
    text.SetValue(std::string("hi"));
    EXPECT_EQ(text.ToString(), "hi");

    Variable<int> number;
    number.SetValue(-12);
    EXPECT_EQ(number.ToString(), "-12");
    Variable<bool> flag;
    flag.SetValue(true);
    EXPECT_EQ(flag.ToString(), "True");
    Variable<float> real;
    real.SetValue(0.1f);
    EXPECT_EQ(real.ToString(), "0.1");
    Variable<std::shared_ptr<int>> pointer;
    EXPECT_EQ(pointer.ToString().rfind("<Null ", 0), 0u);
}

// A derived class that rewrites new values.
struct Clamped : ObserverVariable<int> {
    int hooks = 0;
    int ValidateNewValueInternal(const int& origin, const int& value) override {
        if (value < 0) throw std::invalid_argument("negative");
        (void)origin;
        return value > 10 ? 10 : value;
    }
    void OnValueChangeCallbackInternal() override {
        ObserverVariable<int>::OnValueChangeCallbackInternal();
        ++hooks;
    }
};

TEST_F(VariableObserver, ValidationRewritesTheStoredValue) {
    Clamped v;
    v.SetValue(50);
    EXPECT_EQ(v.Value(), 10);
    EXPECT_EQ(v.hooks, 1);
    // Compared before validation: 20 differs from 10, is mapped back to 10 and stored again.
    v.SetValue(20);
    EXPECT_EQ(v.Value(), 10);
    EXPECT_EQ(v.LastValue(), 10);
    EXPECT_EQ(v.hooks, 2);
    // A validator's error reaches the caller and is not logged.
    TakeLog();
    EXPECT_THROW(v.SetValue(-1), std::invalid_argument);
    EXPECT_EQ(v.Value(), 10);
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(VariableObserver, CallbacksMayBeAddedAndRemovedFromSeveralThreads) {
    ObserverVariable<int> v;
    constexpr int perThread = 500;
    std::atomic<int> heard{0};
    auto work = [&] {
        for (int i = 0; i < perThread; ++i) {
            ObserverVariable<int>::Callback c = [&](const int&) { heard.fetch_add(1); };
            v.SetCallback(c);
            if (i % 2 == 1) v.RemoveCallback(c);
        }
    };
    std::thread t1(work), t2(work);
    t1.join();
    t2.join();
    v.SetValue(1);
    EXPECT_EQ(heard.load(), perThread);  // half of each thread's callbacks stayed
}

} // namespace
