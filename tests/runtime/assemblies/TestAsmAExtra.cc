// A second assembly, "TestAsmA.Extra", that the tests open with dlopen. Its simple name has
// "TestAsmA" as a prefix, so the first-loaded-prefix rule picks TestAsmA for its classes.

#include "assemblies/TestAsmA.h"
#include "runtime/Type.h"

namespace TestAsmA::Extra {

class Square : public TestAsmA::Shape {
public:
    std::string Describe() const override { return "square"; }
};

} // namespace TestAsmA::Extra

namespace Elsewhere {
class Gizmo : public System::Object {};
class WidgetTwin : public System::Object {};
class DupFirst : public System::Object {};
class DupSecond : public System::Object {};
} // namespace Elsewhere

MR_REGISTER_TYPE(TestAsmA::Extra::Square)
MR_REGISTER_TYPE_AS(Elsewhere::Gizmo, "TestAsmA.Extra.Gizmo")
// Same full name as a type of TestAsmA: lookups across assemblies find the earlier one.
MR_REGISTER_TYPE_AS(Elsewhere::WidgetTwin, "TestAsmA.Widget")
// A second type under a name this assembly already has is refused; the first keeps it.
MR_REGISTER_TYPE_AS(Elsewhere::DupFirst, "TestAsmA.Extra.Dup")
MR_REGISTER_TYPE_AS(Elsewhere::DupSecond, "TestAsmA.Extra.Dup")
