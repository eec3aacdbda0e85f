#pragma once
// Debug-menu providers of their own assembly ("DebugMenuFixture"), for the menu tests. They
// yield nothing unless the test picks what they do.

#include <string>

namespace DebugMenuFixture {

enum class Mode {
    Silent,
    // Each provider yields one action named after its priority: "p0", "p1" (none), "p5".
    Order,
    // The lowest provider yields a set of paths (see the source).
    Paths,
    // The lowest provider yields "before", then fails.
    Fail,
};

Mode& CurrentMode();
// How many times the fixture's actions ran.
int& ActionRuns();

} // namespace DebugMenuFixture
