#pragma once
// What the connection's error lines may show of a message. Bodies are game data: by default
// only their length goes to the log; a developer may switch the bytes on for a debug build.

#include <cstddef>
#include <cstdint>
#include <string>

namespace ModuleRuntime::Net {

struct NetLog {
    // Off by default; set before connecting, not meant to be flipped while traffic flows.
    static inline bool VerboseBytes = false;

    // "System.Byte[N]", with the bytes in hex after it when VerboseBytes is on.
    static std::string DescribeBytes(const std::uint8_t* data, std::size_t length);
};

} // namespace ModuleRuntime::Net
