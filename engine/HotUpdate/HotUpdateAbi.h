#pragma once
// The one C entry point of a hot-update library, shared by the libraries and the loader.
// A library built by mr_add_hot_update_library exports ModuleRuntimeHotUpdateEntryV1, which
// gives its ABI tag, its simple name and the function that registers its types. The loader
// refuses a library whose tag differs from its own in any of the three texts: such code
// would share the framework's objects across a different layout.
//
// A new layout of the entry gets a new symbol (V2) and a new entryVersion; V1 stays readable.

#include <cstdint>

#define MR_DETAIL_HOT_UPDATE_STR2(x) #x
#define MR_DETAIL_HOT_UPDATE_STR(x) MR_DETAIL_HOT_UPDATE_STR2(x)

// The framework's own version; a library built for another one is refused.
#ifndef MR_HOT_UPDATE_FRAMEWORK_VERSION
#define MR_HOT_UPDATE_FRAMEWORK_VERSION "ModuleRuntime 1.0"
#endif

#define MR_HOT_UPDATE_COMPILER "g++ " __VERSION__

#if defined(__SANITIZE_ADDRESS__)
#define MR_DETAIL_HOT_UPDATE_SANITIZER " asan"
#elif defined(__SANITIZE_THREAD__)
#define MR_DETAIL_HOT_UPDATE_SANITIZER " tsan"
#else
#define MR_DETAIL_HOT_UPDATE_SANITIZER ""
#endif

// What decides whether two objects can share C++ types: the standard library and its string
// ABI, the C++ ABI version, and sanitizers (their objects carry shadow layouts).
#define MR_HOT_UPDATE_LIBRARY_ABI                                                         \
    "libstdc++ " MR_DETAIL_HOT_UPDATE_STR(__GLIBCXX__) " cxx11-abi=" MR_DETAIL_HOT_UPDATE_STR( \
        _GLIBCXX_USE_CXX11_ABI) " gxx-abi=" MR_DETAIL_HOT_UPDATE_STR(__GXX_ABI_VERSION) MR_DETAIL_HOT_UPDATE_SANITIZER

#define MR_HOT_UPDATE_ENTRY_SYMBOL "ModuleRuntimeHotUpdateEntryV1"

extern "C" {

struct MrHotUpdateAbiTag {
    const char* frameworkVersion;
    const char* compiler;
    const char* libraryAbi;
};

struct MrHotUpdateEntryV1 {
    std::uint32_t entryVersion;  // 1
    MrHotUpdateAbiTag abi;
    const char* simpleName;
    // Registers the library's types; gives the number of registrations the type registry
    // refused (0 when all went in).
    int (*registerTypes)();
};

using MrHotUpdateEntryFunction = const MrHotUpdateEntryV1* (*)();

} // extern "C"
