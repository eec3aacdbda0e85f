#pragma once
// The content system's process-wide state and its operations. What stands so far: the
// locator over the loaded catalogues and the location look-up. Operations finish on the
// player loop's Update, one tick after they start, so that a caller can attach its
// callbacks first. Main thread only.

#include <string>
#include <vector>

#include "engine/Content/Catalogue.h"
#include "engine/Content/OpHandle.h"

namespace Engine {

class ContentSystem {
public:
    static ResourceLocator& Locator();

    // The locations of `key` over every loaded catalogue (empty for an unknown key). Fails
    // with InvalidOperationException while no catalogue is loaded.
    static OpHandle<std::vector<LocationPtr>> LoadResourceLocationsAsync(std::string key);

    static void ResetForTests();
};

} // namespace Engine
