#pragma once
// .NET's file errors, with its messages: what opening or reading a file raises.

#include <string>
#include <string_view>

#include "runtime/Exception.h"

namespace System {

MR_DECLARE_EXCEPTION(UnauthorizedAccessException, SystemException, "Attempted to perform an unauthorized operation.");

} // namespace System

namespace System::IO {

MR_DECLARE_EXCEPTION(IOException, SystemException, "I/O error occurred.");
MR_DECLARE_EXCEPTION(FileNotFoundException, IOException, "Unable to find the specified file.");
MR_DECLARE_EXCEPTION(DirectoryNotFoundException, IOException, "Attempted to access a path that is not on the disk.");

// The error .NET raises for a failed open of `path` with this errno: FileNotFoundException,
// DirectoryNotFoundException, UnauthorizedAccessException or IOException.
[[noreturn]] void ThrowForOpenError(int error, std::string_view path);
// An IOException for a failed read or write with this errno.
[[noreturn]] void ThrowForIoError(int error, std::string_view path);

} // namespace System::IO
