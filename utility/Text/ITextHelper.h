/*
 * Sets the contract between text formatting and whichever formatter is installed. A caller works
 * through the base class, the number of arguments selects the overload at compile time, and
 * virtual dispatch then reaches the installed implementation, which returns the finished text. The
 * interface holds no state, so whatever an implementation shares between calls is its own to guard
 * when several threads format.
 */
#pragma once
// A replaceable formatter behind Utility::Text::Format: one operation per arity, 1 to 16.
// C# generic methods cannot be virtual, so each argument arrives type-erased as a
// System::FormatArg that keeps its static type's formatting (numbers stay numbers, enums
// keep their names). An argument refers to the caller's value and lives only for the call.
// The format text is never null here: Utility::Text::Format refuses a null one first.

#include <string>
#include <string_view>

#include "runtime/Format.h"

namespace ModuleRuntime {

// Each overload is pure, so an implementation that leaves one out stays abstract and cannot be
// created. A derived class that declares some Format hides the inherited ones for calls made
// through its own type, though calls through this base still find the full set.
class ITextHelper {
public:
    using Arg = System::FormatArg;

    // Virtual so that deletion through a base pointer runs the implementation's own destructor.
    virtual ~ITextHelper() = default;

    // The format is a view, with no promise of a terminating zero, so an implementation that hands
    // it to a C function has to copy it first. The result is an owning string and must not depend
    // on the arguments after return.
    virtual std::string Format(std::string_view format, const Arg& a0) = 0;
    virtual std::string Format(std::string_view format, const Arg& a0, const Arg& a1) = 0;
    virtual std::string Format(std::string_view format, const Arg& a0, const Arg& a1, const Arg& a2) = 0;
    virtual std::string Format(std::string_view format, const Arg& a0, const Arg& a1, const Arg& a2, const Arg& a3) = 0;
    virtual std::string Format(std::string_view format, const Arg& a0, const Arg& a1, const Arg& a2, const Arg& a3, const Arg& a4) = 0;
    // Arguments count from zero, so the last index is one below the arity: six arguments here end
    // at a5. An implementation can gather them in order and pass them to one common routine.
    virtual std::string Format(std::string_view format, const Arg& a0, const Arg& a1, const Arg& a2, const Arg& a3, const Arg& a4,
                               const Arg& a5) = 0;
    virtual std::string Format(std::string_view format, const Arg& a0, const Arg& a1, const Arg& a2, const Arg& a3, const Arg& a4,
                               const Arg& a5, const Arg& a6) = 0;
    virtual std::string Format(std::string_view format, const Arg& a0, const Arg& a1, const Arg& a2, const Arg& a3, const Arg& a4,
                               const Arg& a5, const Arg& a6, const Arg& a7) = 0;
    virtual std::string Format(std::string_view format, const Arg& a0, const Arg& a1, const Arg& a2, const Arg& a3, const Arg& a4,
                               const Arg& a5, const Arg& a6, const Arg& a7, const Arg& a8) = 0;
    virtual std::string Format(std::string_view format, const Arg& a0, const Arg& a1, const Arg& a2, const Arg& a3, const Arg& a4,
                               const Arg& a5, const Arg& a6, const Arg& a7, const Arg& a8, const Arg& a9) = 0;
    // The arguments share one type, so only their position tells them apart; two swapped while
    // forwarding would still compile.
    virtual std::string Format(std::string_view format, const Arg& a0, const Arg& a1, const Arg& a2, const Arg& a3, const Arg& a4,
                               const Arg& a5, const Arg& a6, const Arg& a7, const Arg& a8, const Arg& a9,
                               const Arg& a10) = 0;
    virtual std::string Format(std::string_view format, const Arg& a0, const Arg& a1, const Arg& a2, const Arg& a3, const Arg& a4,
                               const Arg& a5, const Arg& a6, const Arg& a7, const Arg& a8, const Arg& a9,
                               const Arg& a10, const Arg& a11) = 0;
    virtual std::string Format(std::string_view format, const Arg& a0, const Arg& a1, const Arg& a2, const Arg& a3, const Arg& a4,
                               const Arg& a5, const Arg& a6, const Arg& a7, const Arg& a8, const Arg& a9,
                               const Arg& a10, const Arg& a11, const Arg& a12) = 0;
    virtual std::string Format(std::string_view format, const Arg& a0, const Arg& a1, const Arg& a2, const Arg& a3, const Arg& a4,
                               const Arg& a5, const Arg& a6, const Arg& a7, const Arg& a8, const Arg& a9,
                               const Arg& a10, const Arg& a11, const Arg& a12, const Arg& a13) = 0;
    virtual std::string Format(std::string_view format, const Arg& a0, const Arg& a1, const Arg& a2, const Arg& a3, const Arg& a4,
                               const Arg& a5, const Arg& a6, const Arg& a7, const Arg& a8, const Arg& a9,
                               const Arg& a10, const Arg& a11, const Arg& a12, const Arg& a13, const Arg& a14) = 0;
    // The largest arity: a call with seventeen arguments matches nothing here. Adding a further
    // pure overload would make existing implementations abstract until they override it.
    virtual std::string Format(std::string_view format, const Arg& a0, const Arg& a1, const Arg& a2, const Arg& a3, const Arg& a4,
                               const Arg& a5, const Arg& a6, const Arg& a7, const Arg& a8, const Arg& a9,
                               const Arg& a10, const Arg& a11, const Arg& a12, const Arg& a13, const Arg& a14,
                               const Arg& a15) = 0;
};

} // namespace ModuleRuntime
