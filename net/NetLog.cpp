/*
 * Renders a byte array for log lines: bytes 0A FF give "System.Byte[2]", or "System.Byte[2] 0A-FF"
 * with VerboseBytes on; an empty array gets no hex part.
 */
#include "net/NetLog.h"

namespace ModuleRuntime::Net {

std::string NetLog::DescribeBytes(const std::uint8_t* data, std::size_t length) {
    std::string out = "System.Byte[" + std::to_string(length) + "]";
    if (VerboseBytes && length > 0) {
        static constexpr char hex[] = "0123456789ABCDEF";
        out += ' ';
        for (std::size_t i = 0; i < length; ++i) {
            if (i) out += '-';
            out += hex[data[i] >> 4];
            out += hex[data[i] & 15];
        }
    }
    return out;
}

} // namespace ModuleRuntime::Net
