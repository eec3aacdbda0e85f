#pragma once
// The message of the exception of kind E that `f` raises, for tests that compare texts.

#include <gtest/gtest.h>

#include <functional>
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

// `f` raises an E whose message is `message`.
template <class E>
void ExpectThrows(const std::function<void()>& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "nothing thrown, expected: " << message;
    } catch (const E& e) {
        EXPECT_EQ(e.Message(), message);
    }
}

} // namespace TestSupport
