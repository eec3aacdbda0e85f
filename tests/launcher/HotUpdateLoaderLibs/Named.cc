// A hot-update library with one type of its own (HOT_UPDATE_FIXTURE_TYPE), for the cases that
// must refuse it: the type is never to be found afterwards.
#include <string>

#include "runtime/Object.h"
#include "runtime/Type.h"

namespace HotUpdateFixture {
class HOT_UPDATE_FIXTURE_TYPE : public System::Object {
public:
    std::string ToString() const override { return MR_ASSEMBLY_NAME; }
};
} // namespace HotUpdateFixture

MR_REGISTER_TYPE(HotUpdateFixture::HOT_UPDATE_FIXTURE_TYPE)
