#pragma once
// The static class Utility: families of stateless helpers, each nested here and defined in
// its own header (utility/Text/Text.h for Utility::Text, utility/ColorUtil.h, ...).

namespace Engine {
struct Vector3;
} // namespace Engine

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
    class BatchProtocol; // net/BatchProtocol.h: mixed messages in one byte array
    template <class T>
    class IEqualityComparator;  // utility/Collection/Collection.h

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
    class Verifier;    // CRC-32 of ranges and streams
    class Marshal;     // fixed-layout structures to bytes and back
    class Http;          // utility/Http/Http.h: GET and POST for game code
    struct HttpErrorMsg; // utility/Http/Http.h
    class Stream;        // utility/Http/Http.h: text downloads
    class Translate;     // utility/Translate/Translate.h
    class EngineGUI;     // utility/EngineSide/EngineSide.h
    class Motion;        // utility/EngineSide/EngineSide.h
    class ScriptableObject;  // utility/EngineSide/EngineSide.h
    // Bezier curves: quadratic and cubic (utility/EngineSide/EngineSide.h).
    static Engine::Vector3 BezierCurve(Engine::Vector3 p0, Engine::Vector3 p1, Engine::Vector3 p2, float t);
    static Engine::Vector3 BezierCurve(Engine::Vector3 p0, Engine::Vector3 p1, Engine::Vector3 p2, Engine::Vector3 p3,
                                       float t);
    // Later families join here.
};

} // namespace ModuleRuntime
