#pragma once
// The .NET exception kinds the system raises and catches. Every one carries its message, an
// optional inner exception, the C# type name and the stack at the point of construction.

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <boost/stacktrace/stacktrace.hpp>

#include "runtime/Object.h"

namespace System {

class Exception : public std::exception, public virtual Object {
public:
    Exception();
    explicit Exception(std::string message);
    // `inner` may hold any exception; InnerException() sees it only when it is an Exception.
    Exception(std::string message, std::exception_ptr inner);
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;
    ~Exception() override;

    // The text C# shows as Message; derived kinds may add to it (the parameter name).
    virtual std::string Message() const { return _message; }
    const char* what() const noexcept override;

    const Exception* InnerException() const noexcept { return _innerException; }
    std::exception_ptr InnerExceptionPtr() const noexcept { return _inner; }

    // The stack of the construction, one "   at function in file:line" line per frame.
    std::string StackTrace() const;

    // "Type: message ---> inner ...\n   --- End of inner exception stack trace ---\n   at ..."
    std::string ToString() const override;

private:
    std::string _message;
    std::exception_ptr _inner;
    const Exception* _innerException = nullptr;
    boost::stacktrace::stacktrace _trace;
    mutable std::string _what;
};

#define MR_DECLARE_EXCEPTION(Name, Base, DefaultMessage)                                    \
    class Name : public Base {                                                              \
    public:                                                                                 \
        Name() : Base(std::string(DefaultMessage)) {}                                       \
        explicit Name(std::string message) : Base(std::move(message)) {}                    \
        Name(std::string message, std::exception_ptr inner) : Base(std::move(message), inner) {} \
    }

class SystemException : public Exception {
public:
    SystemException() : Exception("System error.") {}
    explicit SystemException(std::string message) : Exception(std::move(message)) {}
    SystemException(std::string message, std::exception_ptr inner) : Exception(std::move(message), inner) {}
};

MR_DECLARE_EXCEPTION(InvalidOperationException, SystemException,
                     "Operation is not valid due to the current state of the object.");
MR_DECLARE_EXCEPTION(NotSupportedException, SystemException, "Specified method is not supported.");
MR_DECLARE_EXCEPTION(NotImplementedException, SystemException, "The method or operation is not implemented.");
MR_DECLARE_EXCEPTION(InvalidCastException, SystemException, "Specified cast is not valid.");
MR_DECLARE_EXCEPTION(IndexOutOfRangeException, SystemException, "Index was outside the bounds of the array.");
MR_DECLARE_EXCEPTION(NullReferenceException, SystemException, "Object reference not set to an instance of an object.");
MR_DECLARE_EXCEPTION(FormatException, SystemException, "One of the identified items was in an invalid format.");
MR_DECLARE_EXCEPTION(TimeoutException, SystemException, "The operation has timed out.");
MR_DECLARE_EXCEPTION(ArithmeticException, SystemException, "Overflow or underflow in the arithmetic operation.");
MR_DECLARE_EXCEPTION(OverflowException, ArithmeticException, "Arithmetic operation resulted in an overflow.");
MR_DECLARE_EXCEPTION(ObjectDisposedException, InvalidOperationException, "Cannot access a disposed object.");

// Argument errors keep the parameter name; Message() appends " (Parameter 'name')".
class ArgumentException : public SystemException {
public:
    ArgumentException() : SystemException("Value does not fall within the expected range.") {}
    explicit ArgumentException(std::string message) : SystemException(std::move(message)) {}
    ArgumentException(std::string message, std::string paramName)
        : SystemException(std::move(message)), _paramName(std::move(paramName)) {}
    ArgumentException(std::string message, std::string paramName, std::exception_ptr inner)
        : SystemException(std::move(message), inner), _paramName(std::move(paramName)) {}

    const std::string& ParamName() const noexcept { return _paramName; }
    std::string Message() const override;

protected:
    std::string _paramName;
};

class ArgumentNullException : public ArgumentException {
public:
    ArgumentNullException() : ArgumentException("Value cannot be null.") {}
    explicit ArgumentNullException(std::string paramName)
        : ArgumentException("Value cannot be null.", std::move(paramName)) {}
    ArgumentNullException(std::string paramName, std::string message)
        : ArgumentException(std::move(message), std::move(paramName)) {}
};

class ArgumentOutOfRangeException : public ArgumentException {
public:
    ArgumentOutOfRangeException() : ArgumentException("Specified argument was out of the range of valid values.") {}
    explicit ArgumentOutOfRangeException(std::string paramName)
        : ArgumentException("Specified argument was out of the range of valid values.", std::move(paramName)) {}
    ArgumentOutOfRangeException(std::string paramName, std::string message)
        : ArgumentException(std::move(message), std::move(paramName)) {}
};

} // namespace System

namespace System::Collections::Generic {
MR_DECLARE_EXCEPTION(KeyNotFoundException, SystemException, "The given key was not present in the dictionary.");
} // namespace System::Collections::Generic

namespace System {
using Collections::Generic::KeyNotFoundException;

// C#'s text of a caught exception ("{0}" of it): ToString() of an Exception, what() of any
// other std::exception, "Unknown exception" otherwise. Empty for a null pointer.
std::string ExceptionText(const std::exception_ptr& error);
// C#'s Message of a caught exception: Message() of an Exception, what() of any other
// std::exception, `unknown` otherwise (also for a null pointer).
std::string ExceptionMessage(const std::exception_ptr& error, std::string_view unknown = "Unknown exception");

// OperationCanceledException carries its token, so it lives in runtime/Cancellation.h.

} // namespace System
