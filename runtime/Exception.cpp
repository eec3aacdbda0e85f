/*
 * Builds the texts C# shows for an exception. ToString joins the type name, the virtual Message,
 * the inner exception and the stack taken at construction, recursing while the inner one is also
 * an Exception. The two free functions at the end do the same for an exception_ptr of unknown
 * content: they rethrow it and let the order of the handlers pick the text.
 */
#include "runtime/Exception.h"

#include <sstream>

#include "runtime/Type.h"

namespace System {

Exception::Exception() : Exception(std::string("Exception of type 'System.Exception' was thrown.")) {}

Exception::Exception(std::string message) : _message(std::move(message)), _trace() {}

Exception::Exception(std::string message, std::exception_ptr inner)
    : _message(std::move(message)), _inner(inner), _trace() {
    // Rethrowing a null exception_ptr is undefined, so a missing inner exception is skipped and
    // _innerException stays null.
    if (_inner) {
        try {
            std::rethrow_exception(_inner);
        } catch (const Exception& e) {
            // The exception_ptr keeps the object alive for as long as we hold it.
            _innerException = &e;
        } catch (...) {
        }
    }
}

Exception::~Exception() = default;

const char* Exception::what() const noexcept {
    try {
        // Message() returns a temporary, so its text is kept in a member. The returned pointer
        // holds until the next what() call or the end of this object.
        _what = Message();
    } catch (...) {
        return "System.Exception";
    }
    return _what.c_str();
}

std::string Exception::StackTrace() const {
    std::ostringstream out;
    bool first = true;
    for (const auto& frame : _trace) {
        if (!first) out << '\n';
        first = false;
        out << "   at " << frame.name();
        auto file = frame.source_file();
        if (!file.empty()) out << " in " << file << ':' << frame.source_line();
    }
    return out.str();
}

std::string Exception::ToString() const {
    std::string text = GetType().FullName();
    auto message = Message();
    if (!message.empty()) {
        text += ": ";
        text += message;
    }
    // The inner text, with its own stack, comes before the end marker and this exception's stack
    // after it. A foreign std::exception contributes only its what(), and anything else is left
    // out.
    if (_innerException) {
        text += " ---> ";
        text += _innerException->ToString();
        text += "\n   --- End of inner exception stack trace ---";
    } else if (_inner) {
        try {
            std::rethrow_exception(_inner);
        } catch (const std::exception& e) {
            text += " ---> ";
            text += e.what();
            text += "\n   --- End of inner exception stack trace ---";
        } catch (...) {
        }
    }
    auto trace = StackTrace();
    if (!trace.empty()) {
        text += '\n';
        text += trace;
    }
    return text;
}

std::string ArgumentException::Message() const {
    auto message = Exception::Message();
    if (!_paramName.empty()) {
        message += " (Parameter '";
        message += _paramName;
        message += "')";
    }
    return message;
}

std::string ExceptionText(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        // Exception derives from std::exception, so its handler must come first or the type name
        // and stack would be lost.
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.ToString();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown exception";
    }
}

std::string ExceptionMessage(const std::exception_ptr& error, std::string_view unknown) {
    if (!error) return std::string(unknown);
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return std::string(unknown);
    }
}

} // namespace System
