#pragma once
// The static class Utility: families of stateless helpers, each nested here and defined in
// its own header (utility/Text/Text.h for Utility::Text, utility/ColorUtil.h, ...).

namespace ModuleRuntime {

class Utility {
public:
    Utility() = delete;

    class Text;        // utility/Text/Text.h
    class ColorUtil;   // utility/ColorUtil.h
    class Converter;   // UTF-8 bytes and byte conversion
    class Encryption;  // XOR masking
    class UIEffect;    // colour flashes of UI graphics
    class Json;        // JSON facade
    class Compression; // compression facade
    class Time;        // utility/Time/Time.h
    class Collection;  // utility/Collection/Collection.h
    class Enum;        // utility/Collection/Collection.h
    class Random;      // utility/Random/Random.h
    class Path;        // utility/Path/Path.h
    class Assembly;    // utility/Assembly/Assembly.h
    class Proto;       // net/Proto.h
    template <class T>
    class IEqualityComparator;  // utility/Collection/Collection.h
    // Later families (Verifier, Marshal, Http, ...) join here.

    // Utility.Rnd: the generator the collection and enumeration helpers draw from
    // (utility/Random/Random.h).
    class SharedRandom;
    static SharedRandom& Rnd();

    // The first `count` elements of `source` ordered by key, computed afresh at each
    // enumeration (utility/Collection/TopSorted.h).
    template <class Source, class KeySelector>
    class TopSortedSequence;
    template <class Source, class KeySelector>
    static TopSortedSequence<Source, KeySelector> TopSorted(const Source* source, KeySelector keySelector, int count,
                                                            bool descending = false);
};

} // namespace ModuleRuntime
