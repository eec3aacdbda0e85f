/*
 * Inflates a gzip body chunk by chunk, checking the running total against the caller's limit
 * before each append, and compresses in a single pass into a buffer sized beforehand.
 * Decompression reports failure through its return value and error text, with the output left
 * empty; compression throws.
 */
#include "net/Gzip.h"

#include <zlib.h>

#include <stdexcept>

namespace ModuleRuntime::Net {

bool GzipDecompress(const std::uint8_t* data, std::size_t length, std::size_t maxOutput,
                    std::vector<std::uint8_t>& output, std::string& error) {
    output.clear();
    z_stream zs{};
    // 16 + MAX_WBITS: a gzip wrapper only.
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) {
        error = "inflate init failed";
        return false;
    }
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(length);
    std::uint8_t chunk[16384];
    int rc = Z_OK;
    bool ok = true;
    while (rc != Z_STREAM_END) {
        zs.next_out = chunk;
        zs.avail_out = sizeof chunk;
        rc = inflate(&zs, Z_NO_FLUSH);
        // Running out of input can arrive here as Z_BUF_ERROR, which often carries no message,
        // hence the second text.
        if (rc != Z_OK && rc != Z_STREAM_END) {
            error = zs.msg ? std::string("corrupt gzip stream: ") + zs.msg : "corrupt or truncated gzip stream";
            ok = false;
            break;
        }
        std::size_t produced = sizeof chunk - zs.avail_out;
        // Checked before the copy. With a limit of 20000, a first chunk of 16384 is kept, and 4000
        // more would make 20384, so the call fails.
        if (output.size() + produced > maxOutput) {
            error = "gzip body inflates to more than " + std::to_string(maxOutput) + " bytes";
            ok = false;
            break;
        }
        output.insert(output.end(), chunk, chunk + produced);
        if (rc == Z_OK && produced == 0 && zs.avail_in == 0) {
            error = "truncated gzip stream";
            ok = false;
            break;
        }
    }
    inflateEnd(&zs);
    if (!ok) output.clear();
    return ok;
}

std::vector<std::uint8_t> GzipCompress(const std::uint8_t* data, std::size_t length) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflate init failed");
    // deflateBound needs the initialised stream, and its worst-case size lets the one Z_FINISH
    // call complete.
    std::vector<std::uint8_t> out(deflateBound(&zs, static_cast<uLong>(length)) + 32);
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(length);
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&zs, Z_FINISH);
    // Released before the result is tested, so the throw below does not leak the zlib state.
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
    out.resize(zs.total_out);
    return out;
}

} // namespace ModuleRuntime::Net
