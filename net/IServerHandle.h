#pragma once
// What the game's hot-update code adds on top of the connection: heartbeats, reconnection,
// ping measurement. The server module makes one from "ProjectRuntime.Net.ServerHandle" of the
// "ProjectRuntime" assembly after its first successful connect and drives it every frame.

namespace ModuleRuntime::Net {

class IServerHandle {
public:
    virtual ~IServerHandle() = default;
    virtual void Start() = 0;
    virtual void Update() = 0;
    virtual void Leave() = 0;
    virtual void Reset() = 0;
    virtual float PingTime() const = 0;
};

} // namespace ModuleRuntime::Net
