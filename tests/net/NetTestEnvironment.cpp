// Symbolizes one stack trace before the first case. The first exception text of a thread with
// its stack trace reads the debug information of every loaded library (hundreds of megabytes
// here), which on a loaded machine blocks the main thread for a long while. Inside a case that
// happens in the middle of an update (a receiving error logs its full text), and frames then
// catch up with the wall clock in a burst, so frame-time time-outs fire before the network
// could answer.

#include <gtest/gtest.h>

#include "net/BatchProtocol.h"
#include "runtime/Exception.h"

namespace {

class WarmStackTraces : public ::testing::Environment {
public:
    void SetUp() override {
        // Thrown inside the system's own library, so that its frames are read too.
        try {
            ModuleRuntime::Utility::BatchProtocol::SerializeBatchMessages({nullptr});
        } catch (const System::Exception& e) {
            (void)e.ToString();
        } catch (...) {
        }
    }
};

[[maybe_unused]] const auto* const warm = ::testing::AddGlobalTestEnvironment(new WarmStackTraces);

} // namespace
