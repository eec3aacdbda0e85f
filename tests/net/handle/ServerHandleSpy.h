#pragma once
// The game's server handle for the server module's tests, built as its own library under the
// assembly name "ProjectRuntime": "ProjectRuntime.Net.ServerHandle" records each call it gets.

#include <string>
#include <vector>

#include "net/IServerHandle.h"
#include "runtime/Object.h"

namespace NetTest {

struct ServerHandleSpy {
    // "Start", "Update", "Leave", "Reset", in call order, for every handle made.
    static std::vector<std::string>& Calls();
    static int Count(const std::string& call);
    static int& Instances();
    static float& PingTimeValue();
    static void Reset();
};

class ServerHandle final : public System::Object, public ModuleRuntime::Net::IServerHandle {
public:
    ServerHandle();
    void Start() override;
    void Update() override;
    void Leave() override;
    void Reset() override;
    float PingTime() const override;
};

} // namespace NetTest
