#pragma once
// A callback that fires once until it is armed again.

#include "core/Signal/SignalDelegates.h"

namespace ModuleRuntime::Signal {

class OnceCallBackButton {
public:
    OnceCallBackButton() = default;
    explicit OnceCallBackButton(EventVoid callback) : cb(std::move(callback)) {}

    // Calls the callback unless it has fired since the last ResetClickAgain. Without a
    // callback nothing happens and the button stays armed; a Dispatch from inside the
    // callback does nothing.
    void Dispatch() {
        if (Clicked || !cb) return;
        Clicked = true;
        EventVoid call = cb;  // the callback may replace itself
        call();
    }
    void ResetClickAgain() noexcept { Clicked = false; }
    // Leaves Clicked as it is.
    void SetCallBack(EventVoid callback) { cb = std::move(callback); }

    EventVoid cb;
    bool Clicked = false;
};

} // namespace ModuleRuntime::Signal
