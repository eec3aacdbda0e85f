// A stand-in "Proto" assembly: the type and the static field the system looks for.
#include <string>

#include "runtime/Object.h"
#include "runtime/Type.h"
#include "runtime/TypeStatics.h"

namespace PbDict {
class DictReflection : public System::Object {
public:
    static std::string descriptor;
};
std::string DictReflection::descriptor = "file descriptor with CMD";
} // namespace PbDict

MR_REGISTER_TYPE(PbDict::DictReflection)
MR_REGISTER_STATIC(PbDict::DictReflection, "descriptor", NonPublic, &PbDict::DictReflection::descriptor)
