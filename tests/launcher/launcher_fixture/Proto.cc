// A stand-in "Proto" assembly for the launcher's tests.
#include "runtime/Object.h"
#include "runtime/Type.h"

namespace LauncherFixture {
class ProtoMarker : public System::Object {};
} // namespace LauncherFixture

MR_REGISTER_TYPE(LauncherFixture::ProtoMarker)
