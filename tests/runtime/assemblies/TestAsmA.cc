/*
 * Builds the TestAsmA library: defines its classes' virtual members and registers the types.
 */
#include "assemblies/TestAsmA.h"

#include "runtime/Type.h"

namespace TestAsmA {
// Destructors defined here keep vtables and type information in this library.
IShape::~IShape() = default;
Shape::~Shape() = default;
Circle::~Circle() = default;
std::string Circle::Describe() const { return "circle"; }
Widget::~Widget() = default;
NeedsArgs::~NeedsArgs() = default;
} // namespace TestAsmA

MR_REGISTER_INTERFACE(TestAsmA::IShape)
MR_REGISTER_TYPE(TestAsmA::Shape, TestAsmA::IShape)
MR_REGISTER_TYPE(TestAsmA::Circle, TestAsmA::Shape)
MR_REGISTER_TYPE(TestAsmA::Widget)
MR_REGISTER_TYPE(TestAsmA::NeedsArgs)
