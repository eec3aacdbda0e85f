/*
 * Checks the text that the exception classes build: type name and message first, then any inner
 * exception, and the parameter name for argument errors. ExceptionText does the same job for an
 * exception_ptr, whatever was thrown.
 */
#include <gtest/gtest.h>

#include "runtime/Exception.h"

using namespace System;

TEST(Exception, ToStringStartsWithTypeAndMessage) {
    InvalidOperationException e("Format is invalid.");
    EXPECT_EQ(e.Message(), "Format is invalid.");
    // rfind with position 0 can match only at the start, so this is a prefix test; what follows
    // the message is left open.
    EXPECT_EQ(e.ToString().rfind("System.InvalidOperationException: Format is invalid.", 0), 0u);
}

TEST(Exception, ArgumentKindsNameTheParameter) {
    EXPECT_EQ(ArgumentNullException("key").Message(), "Value cannot be null. (Parameter 'key')");
    EXPECT_EQ(ArgumentOutOfRangeException("index").Message(),
              "Specified argument was out of the range of valid values. (Parameter 'index')");
    EXPECT_EQ(ArgumentException("bad").Message(), "bad");
}

TEST(Exception, InnerExceptionIsShownAndReachable) {
    std::exception_ptr inner;
    try {
        // Thrown and caught at once, because current_exception gives a pointer only while a
        // handler is active.
        throw KeyNotFoundException("The given key 'a' was not present in the dictionary.");
    } catch (...) {
        inner = std::current_exception();
    }
    InvalidOperationException outer("wrapped", inner);
    ASSERT_NE(outer.InnerException(), nullptr);
    EXPECT_EQ(outer.InnerException()->Message(), "The given key 'a' was not present in the dictionary.");
    auto text = outer.ToString();
    EXPECT_EQ(text.rfind("System.InvalidOperationException: wrapped ---> "
                         "System.Collections.Generic.KeyNotFoundException: The given key 'a'", 0), 0u);
    EXPECT_NE(text.find("--- End of inner exception stack trace ---"), std::string::npos);
}

TEST(Exception, ExceptionTextOfEachKind) {
    auto capture = [](auto&& thrower) {
        try {
            thrower();
        } catch (...) {
            return std::current_exception();
        }
        // Reached only when the thrower returns normally; the result is then a null pointer.
        return std::exception_ptr();
    };
    EXPECT_EQ(ExceptionText(nullptr), "");
    EXPECT_EQ(ExceptionText(capture([] { throw std::runtime_error("plain"); })), "plain");
    // An int has no message to ask for, so a fixed text stands in.
    EXPECT_EQ(ExceptionText(capture([] { throw 42; })), "Unknown exception");
    EXPECT_EQ(ExceptionText(capture([] { throw FormatException("bad"); })).rfind("System.FormatException: bad", 0), 0u);
}
