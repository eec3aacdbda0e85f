#include "engine/AndroidActivity.h"

namespace Engine::Android {

std::shared_ptr<Java::JavaObject> CurrentActivity() {
    try {
        (void)Java::Backend();
    } catch (const Java::JavaException&) {
        return nullptr;  // no bridge, no activity
    }
    return Java::CurrentActivity();
}

} // namespace Engine::Android
