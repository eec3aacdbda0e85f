#pragma once
// Our crash-report service: each captured exception becomes one text file under
// persistentDataPath/CrashReports, named "<timestamp>_<n>.txt".

#include <exception>
#include <string>
#include <vector>

namespace System { class Exception; }

namespace Engine {

class CrashReport {
public:
    // Writes the report and returns its path; empty (with an error line) when it cannot be
    // written, and for a null exception. Any thread may capture.
    static std::string CaptureException(const std::exception& exception);
    static std::string CaptureException(std::exception_ptr exception);

    // The report files in the current data root, oldest first.
    static std::vector<std::string> Reports();
    static std::string ReportsFolder();
};

} // namespace Engine
