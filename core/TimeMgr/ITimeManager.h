#pragma once
// The time module: the frame's time values, copied once per frame so that any thread may
// read them, and the server clock.

#include <cstdint>

#include "core/Modules/IModule.h"

namespace ModuleRuntime::TimeMgr {

class ITimeManager : public virtual Modules::IModule {
public:
    ~ITimeManager() override = default;

    virtual float Time() const = 0;
    // Server time in Unix milliseconds.
    virtual std::int64_t ServerTimeStamp() const = 0;
    virtual float RealtimeSinceStartup() const = 0;
    virtual int FrameCount() const = 0;
    virtual float DeltaTime() const = 0;
    virtual float UnscaledDeltaTime() const = 0;
    virtual void SynSeverTimeStampMs(std::int64_t serverTimeStamp) = 0;
    virtual std::int64_t GetExpireIntervalMs(std::int64_t targetServerTimeStamp) const = 0;
    virtual std::int64_t GetRemainIntervalMs(std::int64_t startServerTimeStamp, std::int64_t totalInterval) const = 0;
};

} // namespace ModuleRuntime::TimeMgr
