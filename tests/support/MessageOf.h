#pragma once
// The message of the exception of kind E that `f` raises, for tests that compare texts.

#include <string>
#include <utility>

#include "runtime/Exception.h"

namespace TestSupport {

template <class E = System::InvalidOperationException, class F>
std::string MessageOf(F&& f) {
    try {
        std::forward<F>(f)();
    } catch (const E& e) {
        return e.Message();
    }
    return "(nothing raised)";
}

} // namespace TestSupport
