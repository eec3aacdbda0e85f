/*
 * Writes one text file per captured exception into a CrashReports folder under the persistent data
 * path, and lists those files. A capture takes the time once, formats the report, then under a
 * process-wide lock tries numbered names until one can be created. Failures to open or write are
 * logged and give an empty path instead of throwing.
 */
#include "engine/CrashReport.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <typeinfo>

#include <boost/core/demangle.hpp>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "runtime/Exception.h"
#include "runtime/Type.h"

namespace Engine {
namespace fs = std::filesystem;

namespace {

// Uses localtime_r with its own buffer because captures may come from several threads, and
// localtime shares one static result.
std::string Timestamp(std::chrono::system_clock::time_point now, const char* pattern) {
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, pattern, &local);
    return buffer;
}

std::string Body(const std::exception& e, std::chrono::system_clock::time_point now) {
    std::string type;
    std::string message;
    std::string detail;
    std::string trace;
    // The runtime's own exceptions carry a type name and a full text; for other exceptions the
    // name comes from typeid, demangled to be readable.
    if (auto* managed = dynamic_cast<const System::Exception*>(&e)) {
        type = managed->GetType().FullName();
        message = managed->Message();
        detail = managed->ToString();
    } else {
        type = boost::core::demangle(typeid(e).name());
        message = e.what();
        detail = type + ": " + message;
    }
    // The part of the second that strftime cannot print: 1700000000042 ms since the epoch leaves
    // 42, written as ".042".
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    char millis[8];
    std::snprintf(millis, sizeof millis, ".%03d", static_cast<int>(ms));
    std::string body;
    body += "Time: " + Timestamp(now, "%Y-%m-%d %H:%M:%S") + millis + "\n";
    body += "Application: " + Application::productName() + " " + Application::version() + " (" +
            ToString(Application::platform()) + ")\n";
    body += std::string("Thread: ") + (Application::IsMainThread() ? "main" : "other") + "\n";
    body += "Exception: " + type + "\n";
    body += "Message: " + message + "\n\n";
    body += detail + "\n";
    return body;
}

// Loops because write may take only part of the text or be interrupted by a signal. Success also
// requires fsync, so true means the data was flushed and not just buffered.
bool WriteAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return ::fsync(fd) == 0;
}

// Allocated once and never destroyed, so a capture made while static objects are being torn down
// still finds a valid mutex.
std::mutex& CaptureMutex() {
    static auto* m = new std::mutex;
    return *m;
}

} // namespace

std::string CrashReport::ReportsFolder() {
    fs::path folder = fs::path(Application::persistentDataPath()) / "CrashReports";
    // The error code keeps a failed creation from throwing here; in a capture it then shows up as
    // a failed open, which is logged.
    std::error_code ec;
    fs::create_directories(folder, ec);
    return folder.string();
}

std::string CrashReport::CaptureException(const std::exception& exception) {
    auto now = std::chrono::system_clock::now();
    std::string body = Body(exception, now);
    std::string stamp = Timestamp(now, "%Y%m%d-%H%M%S");
    std::lock_guard lock(CaptureMutex());
    std::string folder = ReportsFolder();
    // O_EXCL: two captures in one second, or another process's report, never share a file.
    for (int n = 1; n < 10000; ++n) {
        char name[64];
        // For a capture at 14:05:09 on 2 March 2024 the first try is "20240302-140509_0001.txt";
        // if that exists, the next is _0002.
        std::snprintf(name, sizeof name, "%s_%04d.txt", stamp.c_str(), n);
        std::string path = (fs::path(folder) / name).string();
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            Debug::LogError("Cannot write the crash report " + path + ": " + std::strerror(errno));
            return {};
        }
        bool ok = WriteAll(fd, body);
        // Saved before close, which may overwrite errno.
        int err = errno;
        ::close(fd);
        if (!ok) {
            Debug::LogError("Cannot write the crash report " + path + ": " + std::strerror(err));
            return {};
        }
        return path;
    }
    Debug::LogError("Too many crash reports in one second under " + folder);
    return {};
}

// An exception_ptr can only be inspected by rethrowing it. Thrown values not derived from
// std::exception are reported under a placeholder, and a null pointer writes nothing.
std::string CrashReport::CaptureException(std::exception_ptr exception) {
    if (!exception) return {};
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        return CaptureException(e);
    } catch (...) {
        return CaptureException(std::runtime_error("unknown exception"));
    }
}

std::vector<std::string> CrashReport::Reports() {
    std::vector<std::string> files;
    std::error_code ec;
    // If the folder cannot be opened, the error code form yields an end iterator and the list
    // stays empty.
    for (const auto& entry : fs::directory_iterator(ReportsFolder(), ec)) {
        if (entry.is_regular_file(ec) && entry.path().extension() == ".txt")
            files.push_back(entry.path().string());
    }
    // The names start with the time and a zero-padded counter, so text order is time order.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace Engine
