// A stand-in "ProjectRuntime" assembly whose type of the receiver's name is a component
// that is no bridge receiver.
#include "engine/Component.h"
#include "runtime/Type.h"

namespace BridgeFixture {
class NotAReceiver : public Engine::MonoBehaviour {
public:
    NotAReceiver() = default;
};
} // namespace BridgeFixture

MR_REGISTER_TYPE_AS(BridgeFixture::NotAReceiver, "ProjectRuntime.BridgeMessageHandle.BridgeMessageHandle",
                    Engine::MonoBehaviour)
