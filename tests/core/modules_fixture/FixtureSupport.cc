/*
 * Backs the test modules with three process-wide tables: a journal of what ran, the names of
 * failures to plant and hooks to run on construction. A module's public call looks for a planted
 * failure, then goes on to ModuleBase, and the protected hooks write the journal entry. A planted
 * failure in Init or an update therefore leaves no entry, whereas Clear writes its own before it
 * can fail. The tables outlive a single test, so ResetFixture has to run between tests.
 */
#include "ModuleFixture.h"

#include "runtime/Exception.h"

namespace ModuleFixture {

std::vector<std::string>& Journal() {
    // Allocated on first use and never deleted, so it is there for static objects at both ends of
    // the process.
    static auto* journal = new std::vector<std::string>();
    return *journal;
}

std::set<std::string>& Throws() {
    static auto* knobs = new std::set<std::string>();
    return *knobs;
}

std::map<std::string, std::function<void()>>& OnConstruct() {
    static auto* hooks = new std::map<std::string, std::function<void()>>();
    return *hooks;
}

void ResetFixture() {
    Journal().clear();
    Throws().clear();
    OnConstruct().clear();
}

TestModule::TestModule(std::string shortName) : _shortName(std::move(shortName)) {
    // Noted first, so the hook finds this entry already in the journal.
    Note("Ctor");
    auto hook = OnConstruct().find(_shortName);
    if (hook != OnConstruct().end()) hook->second();
}

TestModule::~TestModule() = default;

void TestModule::Note(const char* kind) { Journal().push_back(std::string(kind) + ":" + _shortName); }

void TestModule::MaybeThrow(const char* kind) {
    std::string knob = std::string(kind) + ":" + _shortName;
    if (Throws().count(knob)) throw System::InvalidOperationException("planted failure " + knob);
}

void TestModule::Init() {
    MaybeThrow("Init");
    ModuleBase::Init();
}

void TestModule::Update(float elapseSeconds, float realElapseSeconds, const System::Object* updater) {
    MaybeThrow("Update");
    lastUpdater = updater ? updater->ToString() : "";
    ModuleBase::Update(elapseSeconds, realElapseSeconds, updater);
}

void TestModule::LateUpdate(float elapseSeconds, float realElapseSeconds, const System::Object* updater) {
    MaybeThrow("LateUpdate");
    ModuleBase::LateUpdate(elapseSeconds, realElapseSeconds, updater);
}

void TestModule::FixedUpdate(const System::Object* updater) {
    MaybeThrow("FixedUpdate");
    ModuleBase::FixedUpdate(updater);
}

void TestModule::Clear() {
    Note("Clear");
    MaybeThrow("Clear");
    ModuleBase::Clear();
}

void TestModule::OnInit() { Note("Init"); }

void TestModule::OnUpdate(float elapseSeconds, float realElapseSeconds) {
    lastElapseSeconds = elapseSeconds;
    lastRealElapseSeconds = realElapseSeconds;
    Note("Update");
}

void TestModule::OnLateUpdate(float, float) { Note("LateUpdate"); }

void TestModule::OnFixedUpdate() { Note("FixedUpdate"); }

} // namespace ModuleFixture
