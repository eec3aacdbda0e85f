#pragma once
// gzip (RFC 1952) inflation with a ceiling on the output, so a small hostile body cannot
// grow without bound. Shared by the frame buffer and the compression facade.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ModuleRuntime::Net {

// Inflates `length` bytes at `data` into `output`. False, with `error` set, for a corrupt or
// truncated stream or one that inflates to more than `maxOutput` bytes.
bool GzipDecompress(const std::uint8_t* data, std::size_t length, std::size_t maxOutput,
                    std::vector<std::uint8_t>& output, std::string& error);

// gzip stream of `length` bytes (for peers and tests that must send one).
std::vector<std::uint8_t> GzipCompress(const std::uint8_t* data, std::size_t length);

} // namespace ModuleRuntime::Net
