/*
 * Records the calls made on any server handle in one static list shared by all instances, so a
 * test can check them without holding the handle, and feeds PingTime() from a value the test sets.
 */
#include "ServerHandleSpy.h"

#include <algorithm>

#include "runtime/Type.h"

namespace NetTest {

std::vector<std::string>& ServerHandleSpy::Calls() {
    static std::vector<std::string> calls;
    return calls;
}

int ServerHandleSpy::Count(const std::string& call) {
    return static_cast<int>(std::count(Calls().begin(), Calls().end(), call));
}

int& ServerHandleSpy::Instances() {
    static int instances = 0;
    return instances;
}

float& ServerHandleSpy::PingTimeValue() {
    static float value = 0;
    return value;
}

// The state outlives each test, so counts carry over unless this runs first. Handles that still
// exist are no longer counted afterwards.
void ServerHandleSpy::Reset() {
    Calls().clear();
    Instances() = 0;
    PingTimeValue() = 0;
}

// Counts constructions only; destroying a handle does not lower the number.
ServerHandle::ServerHandle() { ++ServerHandleSpy::Instances(); }
void ServerHandle::Start() { ServerHandleSpy::Calls().push_back("Start"); }
void ServerHandle::Update() { ServerHandleSpy::Calls().push_back("Update"); }
void ServerHandle::Leave() { ServerHandleSpy::Calls().push_back("Leave"); }
void ServerHandle::Reset() { ServerHandleSpy::Calls().push_back("Reset"); }
float ServerHandle::PingTime() const { return ServerHandleSpy::PingTimeValue(); }

} // namespace NetTest

MR_REGISTER_TYPE_AS(NetTest::ServerHandle, "ProjectRuntime.Net.ServerHandle", ModuleRuntime::Net::IServerHandle)
