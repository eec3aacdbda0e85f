#pragma once
// Text helpers: a text to an enumeration member, the null-or-empty test, and the next
// non-empty line of a text from a position.

#include <optional>
#include <string>
#include <type_traits>

#include "core/Log/CommonLog.h"
#include "runtime/Bytes.h"
#include "runtime/Enum.h"
#include "runtime/Type.h"
#include "utility/Text/Text.h"

namespace ModuleRuntime::Extensions::StringExtension {

// The member `str` names (exact case), or zero after the error line
// "cannot parse {0} to enum: {1}".
template <class T>
    requires std::is_enum_v<T>
T As(System::StringRef str) {
    if (!str.IsNull()) {
        T value{};
        if (System::Enum::TryParse<T>(str.View(), false, value)) return value;
    }
    Log::CommonLog::Error(Utility::Text::Format("cannot parse {0} to enum: {1}", std::string(str.View()),
                                                System::TypeOf<T>().FullName()));
    return T{};
}

inline bool IsNullOrEmpty(System::StringRef str) { return str.IsNull() || str.View().empty(); }

// The next non-empty line from `position` (in UTF-16 units, as C# counts), which moves past
// it; null when none is left. CR, LF and CR LF each end a line. A null text with a position
// of 0 or more raises NullReferenceException.
std::optional<std::string> ReadLine(System::StringRef rawString, int& position);

} // namespace ModuleRuntime::Extensions::StringExtension
