/*
 * Builds readable delegate names from a code address, a type or the text written at the call site,
 * with "::" turned into dots. A member function is first resolved to its code address and then
 * named like a free function; if that gives no symbol, its class name stands in. The byte hash at
 * the end is independent of the naming.
 */
#include "runtime/Delegate.h"

#include <cstdint>

#include <boost/core/demangle.hpp>
#include <boost/stacktrace/frame.hpp>

namespace System::Detail {
namespace {

std::string Dotted(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ':' && i + 1 < text.size() && text[i + 1] == ':') {
            out += '.';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Searches from the start after each removal, so a match formed by the joined ends goes too. The
// searched text must not be empty, or the loop would never end.
void EraseAll(std::string& text, std::string_view what) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what)) text.erase(at, what.size());
}

// "ns::Cls::Method(int) const" -> "ns::Cls::Method"; "void f<int>(int)" -> "f<int>".
std::string FunctionOnly(std::string name) {
    EraseAll(name, "[abi:cxx11]");
    for (std::string_view suffix : {" const", " volatile", " &&", " &", " noexcept"}) {
        while (name.size() > suffix.size() && name.ends_with(suffix)) name.resize(name.size() - suffix.size());
    }
    if (name.ends_with(')')) {
        // Walks back to the partner of the last parenthesis, so nested ones stay inside the list:
        // "f(void (*)(int))" is cut to "f".
        int depth = 0;
        for (std::size_t i = name.size(); i-- > 0;) {
            if (name[i] == ')') ++depth;
            else if (name[i] == '(' && --depth == 0) {
                name.resize(i);
                break;
            }
        }
    }
    // A return type stands before the name, outside any template argument list.
    int angle = 0;
    // The last such space wins: "unsigned long g<a, b>" gives "g<a, b>".
    std::size_t start = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '<') ++angle;
        else if (name[i] == '>') --angle;
        else if (name[i] == ' ' && angle == 0) start = i + 1;
    }
    return name.substr(start);
}

} // namespace

std::string DelegateCodeName(const void* code) {
    // DelegateMemberName compares against this placeholder to detect a failed lookup, so the two
    // must stay the same.
    if (code == nullptr) return "<function>";
    std::string name = boost::stacktrace::frame(reinterpret_cast<boost::stacktrace::frame::native_frame_ptr_t>(code)).name();
    if (name.empty()) return "<function>";
    return Dotted(FunctionOnly(std::move(name)));
}

std::string DelegateCallableName(const std::type_info& type) {
    std::string name = boost::core::demangle(type.name());
    // The marker may stand anywhere, so a functor type that has a lambda as template argument is
    // also reported as "<lambda>".
    if (name.find("{lambda") != std::string::npos || name.find("<lambda") != std::string::npos) return "<lambda>";
    return Dotted(std::move(name));
}

std::string DelegateWrittenName(const char* text) {
    std::string name;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p != ' ' && *p != '\t' && *p != '\n') name += *p;
    }
    // Blanks are already gone here, so the '&' is in front even if the text began with spaces.
    if (!name.empty() && name.front() == '&') name.erase(0, 1);
    return Dotted(std::move(name));
}

std::string DelegateMemberName(const std::type_info& cls, const void* object, const unsigned char* method,
                               std::size_t methodSize) {
    std::string className = Dotted(boost::core::demangle(cls.name()));
    const void* code = nullptr;
#if defined(__x86_64__) || defined(__i386__)
    // Itanium layout: {ptr, adj}; an odd ptr is 1 + the entry's offset in the vtable.
    if (methodSize == 2 * sizeof(std::intptr_t)) {
        std::intptr_t words[2];
        std::memcpy(words, method, sizeof words);
        if ((words[0] & 1) == 0) {
            code = reinterpret_cast<const void*>(words[0]);
        } else if (object != nullptr) {
            // The second word shifts the object to the part whose first word is the vtable
            // pointer. A ptr of 17 reads the entry at byte 16, which names the override of the
            // object's actual class.
            const char* self = static_cast<const char*>(object) + words[1];
            const char* vtable = *reinterpret_cast<const char* const*>(self);
            code = *reinterpret_cast<const void* const*>(vtable + (words[0] - 1));
        }
    }
#else
    (void)object;
    (void)method;
    (void)methodSize;
#endif
    // Still null for a virtual function without an object, and on other processors.
    if (code != nullptr) {
        std::string name = DelegateCodeName(code);
        if (name != "<function>") return name;
    }
    return className + ".<method>";
}

std::size_t HashBytes(const void* data, std::size_t size) noexcept {
    // FNV-1a: closures are a few words, so a simple byte hash is enough.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    const auto* p = static_cast<const unsigned char*>(data);
    // Size 0 reads nothing and returns the start value, so stateless closures differ only by the
    // type hash that GetHashCode mixes in.
    for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001b3ULL;
    return static_cast<std::size_t>(h);
}

} // namespace System::Detail
