#include "runtime/Box.h"

#include <cstdint>
#include <string>

#include "runtime/DateTime.h"
#include "runtime/Decimal.h"
#include "runtime/Type.h"

// The boxed forms carry the names the .NET run time gives the value types.
MR_REGISTER_TYPE_AS(System::Box<bool>, "System.Boolean")
MR_REGISTER_TYPE_AS(System::Box<std::uint8_t>, "System.Byte")
MR_REGISTER_TYPE_AS(System::Box<std::int8_t>, "System.SByte")
MR_REGISTER_TYPE_AS(System::Box<std::int16_t>, "System.Int16")
MR_REGISTER_TYPE_AS(System::Box<std::uint16_t>, "System.UInt16")
MR_REGISTER_TYPE_AS(System::Box<std::int32_t>, "System.Int32")
MR_REGISTER_TYPE_AS(System::Box<std::uint32_t>, "System.UInt32")
MR_REGISTER_TYPE_AS(System::Box<std::int64_t>, "System.Int64")
MR_REGISTER_TYPE_AS(System::Box<std::uint64_t>, "System.UInt64")
MR_REGISTER_TYPE_AS(System::Box<float>, "System.Single")
MR_REGISTER_TYPE_AS(System::Box<double>, "System.Double")
MR_REGISTER_TYPE_AS(System::Box<System::Decimal>, "System.Decimal")
MR_REGISTER_TYPE_AS(System::Box<char16_t>, "System.Char")
MR_REGISTER_TYPE_AS(System::Box<std::string>, "System.String")
MR_REGISTER_TYPE_AS(System::Box<System::DateTime>, "System.DateTime")
