/*
 * Turns an errno value and a path into the matching .NET file exception, with separate entry
 * points for a failed open and for a failed read or write; neither returns.
 */
#include "runtime/IOException.h"

#include <cerrno>
#include <cstring>

namespace System::IO {

void ThrowForOpenError(int error, std::string_view path) {
    std::string p(path);
    switch (error) {
    case ENOENT:
        throw FileNotFoundException("Could not find file '" + p + "'.");
    case ENOTDIR:
        throw DirectoryNotFoundException("Could not find a part of the path '" + p + "'.");
    case EACCES:
    case EPERM:
    // A read-only file system is reported as denied access, not as a general I/O error.
    case EROFS:
    case EISDIR:
        throw UnauthorizedAccessException("Access to the path '" + p + "' is denied.");
    default:
        throw IOException(std::string(std::strerror(error)) + " : '" + p + "'");
    }
}

void ThrowForIoError(int error, std::string_view path) {
    throw IOException(std::string(std::strerror(error)) + " : '" + std::string(path) + "'");
}

} // namespace System::IO
