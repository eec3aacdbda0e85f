/*
 * Turns C++ values into JSON text and back, choosing the code for each value by its C++ type and
 * falling back on run-time tables where a base pointer hides the real type. Writing goes from
 * ToJson through WriteValue or WriteRef to Formatter<T>::Write, which appends to the parser's
 * CachedSB; reading goes from ParseJson through ReadValue or ReadRef to Formatter<T>::Read, which
 * pulls tokens from the parser's Lexer. Plain classes are handled through TypeMetaData, which
 * BuildMeta fills from the class description. Buffer, lexer and nesting count belong to the
 * parser, so a nested call must carry on with them rather than start a new top-level call.
 */
#pragma once
// LurnJson: the system's JSON serialiser. Each value goes to the formatter of its C++ type;
// described classes (Boost.Describe, runtime/Describe.h) through the reflection formatter;
// values held by std::shared_ptr keep their run-time type through the polymorphic envelope
// {"<>RealType": assembly-qualified name, "<>Object": value}.
//
//     auto info = LurnJson::FromJson<AppInfo>(text);   // std::shared_ptr<AppInfo>
//     std::string text = LurnJson::ToJson(*info);
//
// Reference types (classes derived from System::Object) are read as std::shared_ptr<T>;
// every other type is read as a value. A derived class reached only through a base pointer
// joins the envelope's reader with LURN_JSON_TYPE(T) beside its MR_REGISTER_TYPE.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include <boost/describe/bases.hpp>
#include <boost/describe/members.hpp>
#include <boost/describe/modifiers.hpp>
#include <boost/mp11/algorithm.hpp>

#include "engine/Math.h"
#include "engine/ValueTypes.h"
#include "launcher/LurnJson/JsonLexer.h"
#include "launcher/LurnJson/JsonValue.h"
#include "runtime/Box.h"
#include "runtime/Collections/Dictionary.h"
#include "runtime/Collections/List.h"
#include "runtime/DateTime.h"
#include "runtime/Decimal.h"
#include "runtime/Describe.h"
#include "runtime/Enum.h"
#include "runtime/Exception.h"
#include "runtime/Format.h"
#include "runtime/Type.h"

namespace LurnJson {

class JsonParser;

// Optional interface of a serialised object.
class IJsonParserCallbackReceiver {
public:
    virtual ~IJsonParserCallbackReceiver() = default;
    // Runs before the members are looked at, so the object can still bring them up to date. An
    // object written inside the envelope gets this call twice.
    virtual void OnToJsonStart() = 0;
    // Runs after the value has been read, which makes it the place to rebuild state derived from
    // the members. An object read from an envelope gets this call twice.
    virtual void OnParseJsonEnd() = 0;
};

// A formatter put into the table for one exact type.
// `value` and `out` point to a value of the table entry's type, which ValueType() names.
class IJsonFormatter {
public:
    virtual ~IJsonFormatter() = default;
    virtual const std::type_info& ValueType() const = 0;
    // `type` is the declared type and `realType` the run-time one; they differ when WriteRef calls
    // from inside an envelope. `depth` is the indentation of nested content, so a closing bracket
    // belongs at depth - 1.
    virtual void ToJson(JsonParser& parser, const void* value, const System::Type& type, const System::Type& realType,
                        int depth) = 0;
    virtual void ParseJson(JsonParser& parser, const System::Type& type, const System::Type& realType, void* out) = 0;
};

// Lets a custom formatter be written against T while the table holds it through the untyped
// interface. Derived classes implement the two typed overloads; the untyped ones are final and
// forward to them.
template <class T>
class BaseJsonFormatter : public IJsonFormatter {
public:
    virtual void ToJson(JsonParser& parser, const T& value, const System::Type& type, const System::Type& realType,
                        int depth) = 0;
    virtual T ParseJson(JsonParser& parser, const System::Type& type, const System::Type& realType) = 0;

    // This answer is what makes the casts below valid: `value` and `out` must point to exactly
    // this type, not to a base or a derived class of it.
    const std::type_info& ValueType() const final { return typeid(T); }
    void ToJson(JsonParser& parser, const void* value, const System::Type& type, const System::Type& realType,
                int depth) final {
        ToJson(parser, *static_cast<const T*>(value), type, realType, depth);
    }
    void ParseJson(JsonParser& parser, const System::Type& type, const System::Type& realType, void* out) final {
        *static_cast<T*>(out) = ParseJson(parser, type, realType);
    }
};

// ---- type information

// One field or property of a described type, reached through erased accessors.
struct MemberInfo {
    // Attributes and ignore rules are matched against this name, not against the JSON key.
    std::string name;  // the C++ (and C#) member name
    std::string key;   // the JSON key
    bool isPublic = true;
    // Null for properties: the writer walks the fields alone, so a property takes part in reading
    // but not in output.
    void (*write)(JsonParser&, const void* object, int depth) = nullptr;
    // Also null for properties. For fields it decides whether the writer may leave the member out.
    bool (*isDefault)(const void* object) = nullptr;
    // For a field this reads straight into the member; for a property it reads a temporary and
    // hands it to the setter.
    void (*read)(JsonParser&, void* object) = nullptr;
};

// The member tables of one described type, shared by its reads and writes. The index maps hold
// positions in the vectors, so a change to FieldInfos or PropertyInfos needs Index() again before
// the next lookup.
class TypeMetaData {
public:
    const System::Type* _type = nullptr;
    // The writer follows this order, so it is also the order of the keys in the output.
    std::vector<MemberInfo> FieldInfos;     // in declaration order
    std::vector<MemberInfo> PropertyInfos;
    // When set, members holding default values are written even if the parser's IgnoreDefaultValue
    // is on.
    bool IsCareDefaultValue = false;
    std::set<std::string, std::less<>> _ignoreMembers;

    // `hint` is the position expected next, so keys that arrive in table order cost one comparison
    // and no hashing. With fields a, b, c and hint 0, key a matches slot 0 and sets hint to 1; key
    // c misses slot 1, is found in the index at 2 and sets hint to 3; key b then finds the hint
    // out of range and goes through the index. An unknown key returns null and leaves the hint
    // alone.
    const MemberInfo* FindField(std::string_view key, std::size_t& hint) const {
        if (hint < FieldInfos.size() && FieldInfos[hint].key == key) return &FieldInfos[hint++];
        auto it = _fieldIndex.find(key);
        if (it == _fieldIndex.end()) return nullptr;
        hint = it->second + 1;
        return &FieldInfos[it->second];
    }
    // Has no hint, unlike FindField, so each call is a hash lookup. The pointer refers into
    // PropertyInfos and lasts until that vector changes.
    const MemberInfo* FindProperty(std::string_view key) const {
        auto it = _propertyIndex.find(key);
        return it == _propertyIndex.end() ? nullptr : &PropertyInfos[it->second];
    }

    // Adds (or replaces) the entry under `key` for the member named `memberName`; the
    // entry under its own key stays. False when there is no such member.
    bool SetJsonKey(std::string_view key, std::string_view memberName, bool property);
    // Leaves the member out of both tables from now on.
    void AddIgnoreMember(std::string_view memberName);

    // Fills the lookup tables; ArgumentException when two members share a key.
    void Index();

    bool built = false;
    // BuildMeta puts ignored members here too, so they can still be found after being left out of
    // the tables above.
    std::vector<MemberInfo> allFields, allProperties;  // before ignores, for late changes

private:
    struct Hash {
        using is_transparent = void;
        // The standard gives a string and a string_view of the same text the same hash. Together
        // with is_transparent and equal_to<> this lets a lookup by string_view work without
        // building a std::string.
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
    };
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> _fieldIndex, _propertyIndex;
};

namespace detail {
using MetaBuilder = void (*)(TypeMetaData&, System::Reflection::BindingFlags);

// What the envelope's reader and writer need of a type known only at run time.
struct DynamicEntry {
    // `mostDerived` must be the address of the complete object, because the function casts it from
    // void straight to the registered type. A base pointer may hold another address under multiple
    // inheritance, so callers obtain it with dynamic_cast<const void*>.
    void (*write)(JsonParser&, const void* mostDerived, int depth) = nullptr;
    // Takes a typed reference rather than void, so the cast to the registered type is checked and
    // throws on a mismatch.
    void (*readInto)(JsonParser&, System::Object& object) = nullptr;
    bool (*isDefault)(const void* mostDerived) = nullptr;
    // Stays null for types that are not read and written through described members, such as lists
    // or boxes.
    MetaBuilder buildMeta = nullptr;
    // The whole reference path (null, value or envelope) with this type declared.
    void (*writeRef)(JsonParser&, const System::Object* object, int depth) = nullptr;
    // Null, like writeRef, when the registered type does not derive from System::Object.
    std::shared_ptr<System::Object> (*readRef)(JsonParser&) = nullptr;
};
// Returns a value so that the call can initialise a static constant, which is how AutoRegister
// runs it at start-up.
bool RegisterDynamic(const std::type_info& type, const DynamicEntry& entry);
const DynamicEntry* FindDynamic(const std::type_info& type);
} // namespace detail

// Owns the lookup from a type to its member tables. The overload that takes a builder serves
// MetaOf, where the C++ type is known at compile time; the other has just the run-time type to go
// by.
class TypeMetaDataManager {
public:
    static System::Reflection::BindingFlags flags;
    // The reference is to the shared entry, so changes made through it are seen by the formatters
    // that hold the same entry.
    static TypeMetaData& GetOrAddMetaData(const System::Type& type);
    static TypeMetaData& GetOrAddMetaData(const System::Type& type, detail::MetaBuilder builder);
    static const std::vector<MemberInfo>& GetFieldInfos(const System::Type& type) { return GetOrAddMetaData(type).FieldInfos; }
    static const std::vector<MemberInfo>& GetPropertyInfos(const System::Type& type) {
        return GetOrAddMetaData(type).PropertyInfos;
    }
    static bool IsCareDefaultValue(const System::Type& type) { return GetOrAddMetaData(type).IsCareDefaultValue; }
    static void AddIgnoreMember(const System::Type& type, std::string_view memberName) {
        GetOrAddMetaData(type).AddIgnoreMember(memberName);
    }
    // Looks among the fields; SetJsonKeyOfProperty does the same among the properties. Both return
    // false for an unknown member name.
    static bool SetJsonKey(const System::Type& type, std::string_view key, std::string_view fieldName) {
        return GetOrAddMetaData(type).SetJsonKey(key, fieldName, false);
    }
    static bool SetJsonKeyOfProperty(const System::Type& type, std::string_view key, std::string_view propertyName) {
        return GetOrAddMetaData(type).SetJsonKey(key, propertyName, true);
    }
};

// ---- formatters by C++ type

template <class T>
inline constexpr bool IsReferenceType = std::is_class_v<T> && std::is_base_of_v<System::Object, T>;

template <class T>
struct Formatter;

namespace detail {
// These traits pick the constrained Formatter specialisations. A container type not matched here
// would be taken for a described class.
template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<System::Collections::Generic::List<T>> : std::true_type {};
template <class T, class A>
struct IsList<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsDict : std::false_type {};
template <class K, class V, class H, class E>
struct IsDict<System::Collections::Generic::Dictionary<K, V, H, E>> : std::true_type {
    using Key = K;
    using Value = V;
};
template <class T>
struct IsBox : std::false_type {};
template <class T>
struct IsBox<System::Box<T>> : std::true_type {};
template <class T>
struct IsShared : std::false_type {};
template <class T>
struct IsShared<std::shared_ptr<T>> : std::true_type {};

// Leaves out bool and the character types: they are integral in C++, but bool is written as a word
// and char16_t as a string.
template <class T>
concept Integer = std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char16_t> &&
                  !std::is_same_v<T, char> && !std::is_same_v<T, char32_t> && !std::is_same_v<T, wchar_t> &&
                  !std::is_same_v<T, char8_t>;
template <class T>
concept Floating = std::is_same_v<T, float> || std::is_same_v<T, double>;
// Lists the types that also need a Compact specialisation, since their Formatter takes component
// count, separators and access from there.
template <class T>
concept EngineCompact = std::is_same_v<T, Engine::Vector2> || std::is_same_v<T, Engine::Vector3> ||
                        std::is_same_v<T, Engine::Vector4> || std::is_same_v<T, Engine::Quaternion> ||
                        std::is_same_v<T, Engine::Color> || std::is_same_v<T, Engine::Rect> ||
                        std::is_same_v<T, Engine::Bounds> || std::is_same_v<T, Engine::Keyframe>;
// Every type here is kept away from the described-class formatter. A class that gets a Formatter
// of its own must be added; otherwise Reflected accepts it as well, constrained specialisations
// such as the list one become ambiguous, and ReadRefAs takes the branch for described classes.
template <class T>
concept Special = std::is_same_v<T, bool> || Integer<T> || Floating<T> || std::is_same_v<T, char16_t> ||
                  std::is_same_v<T, std::string> || std::is_same_v<T, std::optional<std::string>> ||
                  std::is_same_v<T, System::Decimal> || std::is_same_v<T, System::DateTime> ||
                  std::is_same_v<T, const System::Type*> || std::is_enum_v<T> || std::is_same_v<T, JsonValue> ||
                  std::is_same_v<T, JsonObject> || IsList<T>::value || IsDict<T>::value || IsShared<T>::value || IsBox<T>::value ||
                  EngineCompact<T> || std::is_same_v<T, Engine::Hash128>;
// The catch-all for classes, so a class that no rule above claims is expected to carry a
// description.
template <class T>
concept Reflected = std::is_class_v<T> && !Special<T>;

// .NET's name of a type in error texts ("System.Single").
template <class T>
std::string ClrTypeName() {
    // Spells out the built-in types whose names are given here; any other type, including int and
    // std::string, falls through to the name in its System::Type.
    if constexpr (std::is_same_v<T, float>) return "System.Single";
    else if constexpr (std::is_same_v<T, double>) return "System.Double";
    else if constexpr (std::is_same_v<T, bool>) return "System.Boolean";
    else if constexpr (std::is_same_v<T, std::int64_t>) return "System.Int64";
    else if constexpr (std::is_same_v<T, std::uint64_t>) return "System.UInt64";
    else if constexpr (std::is_same_v<T, std::uint32_t>) return "System.UInt32";
    else if constexpr (std::is_same_v<T, std::int16_t>) return "System.Int16";
    else if constexpr (std::is_same_v<T, std::uint16_t>) return "System.UInt16";
    else if constexpr (std::is_same_v<T, std::int8_t>) return "System.SByte";
    else if constexpr (std::is_same_v<T, std::uint8_t>) return "System.Byte";
    else if constexpr (std::is_same_v<T, char16_t>) return "System.Char";
    else if constexpr (std::is_same_v<T, System::Decimal>) return "System.Decimal";
    else if constexpr (std::is_same_v<T, System::DateTime>) return "System.DateTime";
    else return System::TypeOf<T>().FullName();
}

// Kept out of the templates, so each instantiation holds a plain call instead of its own code for
// building the message.
[[noreturn]] void ThrowWriteDepth(int limit);
[[noreturn]] void ThrowReadDepth(int limit);
[[noreturn]] void ThrowNotDescribed(const std::type_info& type);

template <class T>
void BuildMeta(TypeMetaData& meta, System::Reflection::BindingFlags flags);
} // namespace detail

// Holds the state of one conversion: output buffer, lexer and read depth. None of it is saved when
// a top-level call starts, so a formatter or callback that starts another one on the same parser
// destroys the conversion in progress.
class JsonParser {
public:
    static constexpr std::string_view RealTypeKey = "<>RealType";
    static constexpr std::string_view ObjectKey = "<>Object";
    static constexpr int DefaultMaxDepth = 256;

    JsonParser() = default;
    // A copy is ruled out because formatters work on the parser by reference and share its buffer
    // and lexer position.
    JsonParser(const JsonParser&) = delete;
    JsonParser& operator=(const JsonParser&) = delete;

    // The process-wide parser; one thread at a time.
    static JsonParser& Default();

    JsonLexer Lexer;
    // The output so far. Formatters append to it directly, and WriteObject also shortens it to
    // take back a trailing comma.
    std::string CachedSB;
    bool IsFormat = true;
    // Applies to members of described objects. List elements and dictionary values are written
    // whatever they hold, so positions and keys survive.
    bool IgnoreDefaultValue = true;
    // When off, a derived object is written with its own members but without the envelope, so a
    // later read has just the declared type to create.
    bool IsPolymorphic = true;
    // Nesting of objects, lists and envelopes, on read and write alike.
    int MaxDepth = DefaultMaxDepth;

    // ---- entry points

    template <class T>
    std::string ToJson(const T& obj) {
        // Clears before as well as after, so text that a formatter left behind outside a top-level
        // call cannot get into this result.
        CachedSB.clear();
        try {
            WriteTop(obj);
        } catch (...) {
            // A formatter that throws leaves half a document in the buffer; it is dropped here
            // before the exception goes on.
            CachedSB.clear();
            throw;
        }
        // Copies rather than moves the text out, so the buffer keeps its storage for the next
        // call.
        std::string text(CachedSB);
        CachedSB.clear();
        return text;
    }
    // With the declared type known only at run time; NotSupportedException for a type the
    // serialiser has not met (LURN_JSON_TYPE).
    std::string ToJson(const System::Object* obj, const System::Type& type);
    std::shared_ptr<System::Object> ParseJson(std::string_view json, const System::Type& type);

    // Writes into CachedSB at `depth`, for formatters.
    template <class T>
    void ToJson(const T& obj, int depth) {
        // Carries on in the current buffer, which is what sets it apart from the one-argument
        // overload that clears it.
        WriteValue(obj, depth);
    }

    // A reference type comes back as a shared_ptr because the text may be null or name a derived
    // class; neither fits in a T held by value.
    template <class T>
    using Result = std::conditional_t<IsReferenceType<T>, std::shared_ptr<T>, T>;

    template <class T>
    Result<T> ParseJson(std::string_view json) {
        // The lexer works on the caller's text during the call, so the characters behind `json`
        // must stay alive until it returns.
        Lexer.SetJsonText(json);
        // An exception skips the LeaveRead calls of the levels it passes through, so the count may
        // be left above zero by an earlier failure. Without this reset, later documents would
        // reach MaxDepth too soon.
        _readDepth = 0;
        try {
            Result<T> result = ParseJson<T>();
            Lexer.Reset();
            return result;
        } catch (...) {
            // Resets on failure too, so the lexer does not hold on to a position in text that the
            // caller may free.
            Lexer.Reset();
            throw;
        }
    }
    // One value from the lexer's position.
    template <class T>
    Result<T> ParseJson() {
        // References go through ReadRef, which handles null and the envelope. Values are
        // default-constructed first, so T must have a default constructor.
        if constexpr (IsReferenceType<T>) {
            return ReadRef<T>();
        } else {
            T value{};
            ReadValue(value);
            return value;
        }
    }

    // Reads one value of any kind and drops it.
    void JumpJsonValue();

    // ---- output helpers

    void AppendTab(int tabNum) {
        // Indentation is a matter of format alone: in compact output the tab count is ignored, so
        // callers can pass a depth without testing IsFormat.
        if (IsFormat && tabNum > 0) CachedSB.append(static_cast<std::size_t>(tabNum), '\t');
    }
    void Append(char c, int tabNum = 0) {
        AppendTab(tabNum);
        CachedSB += c;
    }
    void Append(std::string_view str, int tabNum = 0) {
        AppendTab(tabNum);
        CachedSB.append(str);
    }
    void Append(const RangeString& rs, int tabNum = 0) { Append(rs.View(), tabNum); }
    // The line break appears in formatted output alone. An empty `str` therefore means a line
    // break when formatting and nothing otherwise, which the formatters use before a closing
    // bracket.
    void AppendLine(std::string_view str, int tabNum = 0) {
        AppendTab(tabNum);
        CachedSB.append(str);
        if (IsFormat) CachedSB += '\n';
    }
    // A quoted string with the string formatter's escapes.
    void AppendQuoted(std::string_view text);

    // ---- configuration

    static void AddCustomJsonFormatter(const System::Type& type, std::shared_ptr<IJsonFormatter> formatter);
    static void SetBindingFlags(System::Reflection::BindingFlags flags) { TypeMetaDataManager::flags = flags; }
    static void AddIgnoreMember(const System::Type& type, std::string_view memberName) {
        // Takes the C++ member name, not the JSON key.
        TypeMetaDataManager::AddIgnoreMember(type, memberName);
    }
    static bool SetJsonKey(const System::Type& type, std::string_view key, std::string_view fieldName) {
        return TypeMetaDataManager::SetJsonKey(type, key, fieldName);
    }
    static bool SetJsonKeyOfProperty(const System::Type& type, std::string_view key, std::string_view propertyName) {
        return TypeMetaDataManager::SetJsonKeyOfProperty(type, key, propertyName);
    }

    // ---- dispatch (used by formatters)

    template <class T>
    void WriteValue(const T& value, int depth) {
        // This cheap test comes first, so programs without custom formatters do not pay for a
        // table lookup on each value.
        if (HasCustomFormatters()) {
            // The lookup uses the static type T exactly: a formatter for a base class is not used
            // for a class derived from it.
            if (auto* custom = FindCustom(typeid(T))) {
                CustomWrite(*custom, System::TypeOf<T>(), &value, depth);
                return;
            }
        }
        Formatter<T>::Write(*this, value, depth);
    }

    template <class T>
    void ReadValue(T& value) {
        if (HasCustomFormatters()) {
            if (auto* custom = FindCustom(typeid(T))) {
                // Null is settled here, so a custom formatter does not see a null token and need
                // not handle one.
                if (Lexer.LookNextTokenType() == TokenType::Null) {
                    SkipToken();
                    value = T{};
                    return;
                }
                // The table admits only formatters of the entry's own type (AddCustomJsonFormatter).
                CustomParse(*custom, System::TypeOf<T>(), &value);
                return;
            }
        }
        Formatter<T>::Read(*this, value);
    }

    // A reference of declared type T: null, the value itself, or the envelope.
    template <class T>
    void WriteRef(const T* value, int depth, bool checkPolymorphic = true);
    template <class T>
    std::shared_ptr<T> ReadRef();

    // The top level is written at depth 1, so with the default limit a value at depth 256 passes
    // and one at 257 throws. This also ends the recursion for objects that refer back to
    // themselves.
    void CheckWriteDepth(int depth) const {
        if (depth > MaxDepth) detail::ThrowWriteDepth(MaxDepth);
    }
    // Entering and leaving a nested object, list or envelope while reading.
    void EnterRead() {
        // Counts before comparing: with a limit of 256 the 256th open level is accepted and the
        // 257th throws. Each call needs a LeaveRead on the normal way out.
        if (++_readDepth > MaxDepth) detail::ThrowReadDepth(MaxDepth);
    }
    void LeaveRead() noexcept { --_readDepth; }

    // The token type is required by the lexer's interface and dropped here. Callers have already
    // looked at the token or do not need it.
    void SkipToken() {
        TokenType type;
        Lexer.GetNextToken(type);
    }

    // The registered type that this envelope's name gives, when it is `declared` or derives
    // from it; null otherwise.
    static const System::Type* GetRealType(const System::Type& declared, std::string_view name);
    // After a left brace and "<>RealType": true, with `realType` (null when the name gives
    // no acceptable type). Otherwise the lexer is left where it was.
    bool TryParseRealType(const System::Type& declared, const System::Type*& realType);

private:
    template <class T>
    void WriteTop(const T& obj) {
        // Depth 1 puts the first nested line one tab in and the closing bracket at depth - 1,
        // which is zero tabs. A reference type goes through WriteRef, so a derived object passed
        // as a base reference still gets its envelope.
        if constexpr (IsReferenceType<T>) WriteRef<T>(&obj, 1);
        else WriteValue(obj, 1);
    }
    template <class T>
    std::shared_ptr<T> ReadRefAs(const System::Type* realType, bool inner);
    template <class T>
    static std::shared_ptr<T> CreateStatic();

    static bool HasCustomFormatters() noexcept;
    static IJsonFormatter* FindCustom(const std::type_info& type);
    // Out of line: the value's slot is typed only by the table's entry.
    void CustomWrite(IJsonFormatter& formatter, const System::Type& type, const void* value, int depth);
    void CustomParse(IJsonFormatter& formatter, const System::Type& type, void* out);

    // The number of objects, lists and envelopes open on the read side. Writing needs no such
    // counter because its depth travels as an argument.
    int _readDepth = 0;
};

// ---- shared reading loops

namespace ParserHelper {
// {"key": value, ...}: `action(key)` reads each value.
template <class Action>
void ParseJsonObjectProcedure(JsonParser& parser, Action&& action) {
    // The action must read exactly one value. If it reads less or more, the comma and brace tests
    // below look at the wrong token.
    auto& lexer = parser.Lexer;
    parser.EnterRead();
    lexer.GetNextTokenByType(TokenType::LeftBrace);
    // Testing for the closing brace first accepts an empty object without calling the action.
    while (lexer.LookNextTokenType() != TokenType::RightBrace) {
        RangeString key = lexer.GetNextTokenByType(TokenType::String);
        lexer.GetNextTokenByType(TokenType::Colon);
        action(key);
        if (lexer.LookNextTokenType() == TokenType::Comma) {
            parser.SkipToken();
            // For {"a":1,} the action reads 1, the comma is skipped and the brace is found here.
            // Without this test the loop condition would simply end the loop and accept the text.
            if (lexer.LookNextTokenType() == TokenType::RightBrace) throw System::Exception("Json对象不能以逗号结尾");
        } else {
            // With no comma the object must be finished; the demand for a right brace after the
            // loop deals with anything else, such as a second key without a comma.
            break;
        }
    }
    lexer.GetNextTokenByType(TokenType::RightBrace);
    // Reached on the normal path alone. After an exception the count is put right by the next
    // top-level ParseJson.
    parser.LeaveRead();
}

// [value, ...]: `action()` reads each element.
template <class Action>
void ParseJsonArrayProcedure(JsonParser& parser, Action&& action) {
    // Follows the same plan as the object loop, but the action takes no argument, since an element
    // has no key.
    auto& lexer = parser.Lexer;
    parser.EnterRead();
    lexer.GetNextTokenByType(TokenType::LeftBracket);
    while (lexer.LookNextTokenType() != TokenType::RightBracket) {
        action();
        if (lexer.LookNextTokenType() == TokenType::Comma) {
            parser.SkipToken();
            // Rejects [1,] in the same way that a trailing comma in an object is rejected.
            if (lexer.LookNextTokenType() == TokenType::RightBracket) throw System::Exception("数组不能以逗号结尾");
        } else {
            break;
        }
    }
    lexer.GetNextTokenByType(TokenType::RightBracket);
    parser.LeaveRead();
}

inline bool TryParseRealType(JsonParser& parser, const System::Type& type, const System::Type*& realType) {
    return parser.TryParseRealType(type, realType);
}
} // namespace ParserHelper

// ---- default values

namespace TypeUtil {
// Asks the formatter of the static type. The table of custom formatters is not consulted, so a
// custom format does not change what counts as default.
template <class T>
bool IsDefaultValue(const T& value) {
    return Formatter<T>::IsDefault(value);
}
} // namespace TypeUtil

// ---- the formatters

namespace detail {
void WriteDouble(std::string& out, double value);
void WriteSingle(std::string& out, float value);
void WriteChar(JsonParser& parser, char16_t value);
char16_t ReadChar(const RangeString& token);
void WriteDateTime(std::string& out, const System::DateTime& value);

// Null reads as the type's default for values that cannot be null.
template <class T>
bool ReadNullAsDefault(JsonParser& parser, T& value) {
    // Only looks at the token, so a return of false leaves it for the caller to read. After true
    // the null has been used up and the caller must return without reading further.
    if (parser.Lexer.LookNextTokenType() != TokenType::Null) return false;
    parser.SkipToken();
    value = T{};
    return true;
}
} // namespace detail

// Needs no separate test for null, because a null token is not the literal true and so gives
// false.
template <>
struct Formatter<bool> {
    static void Write(JsonParser& p, bool v, int) { p.CachedSB.append(v ? "true" : "false"); }
    // Any single token: only the literal true is true.
    static void Read(JsonParser& p, bool& v) {
        TokenType type;
        p.Lexer.GetNextToken(type);
        v = type == TokenType::True;
    }
    static bool IsDefault(bool v) { return !v; }
};

template <detail::Integer T>
struct Formatter<T> {
    static void Write(JsonParser& p, T v, int) {
        // The longest 64-bit values, -9223372036854775808 and 18446744073709551615, both take 20
        // characters. The conversion therefore cannot run out of room, and the error code needs no
        // check.
        char buffer[24];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
        (void)ec;
        p.CachedSB.append(buffer, end);
    }
    // Chooses by size and signedness rather than by type name, because long and long long are
    // different types that can have the same width. The casts in the 64-bit cases bridge that
    // difference.
    static void Read(JsonParser& p, T& v) {
        if (detail::ReadNullAsDefault(p, v)) return;
        RangeString token = p.Lexer.GetNextTokenByType(TokenType::Number);
        if constexpr (std::is_same_v<T, std::uint8_t>) v = token.AsByte();
        else if constexpr (std::is_same_v<T, std::int8_t>) v = token.AsSByte();
        else if constexpr (sizeof(T) == 2 && std::is_signed_v<T>) v = token.AsShort();
        else if constexpr (sizeof(T) == 2) v = token.AsUShort();
        else if constexpr (sizeof(T) == 4 && std::is_signed_v<T>) v = token.AsInt();
        else if constexpr (sizeof(T) == 4) v = token.AsUInt();
        else if constexpr (std::is_signed_v<T>) v = static_cast<T>(token.AsLong());
        else v = static_cast<T>(token.AsULong());
    }
    static bool IsDefault(T v) { return v == 0; }
};

template <detail::Floating T>
struct Formatter<T> {
    static void Write(JsonParser& p, T v, int) {
        if constexpr (std::is_same_v<T, float>) detail::WriteSingle(p.CachedSB, v);
        else detail::WriteDouble(p.CachedSB, v);
    }
    static void Read(JsonParser& p, T& v) {
        if (detail::ReadNullAsDefault(p, v)) return;
        RangeString token = p.Lexer.GetNextTokenByType(TokenType::Number);
        if constexpr (std::is_same_v<T, float>) v = token.AsFloat();
        else v = token.AsDouble();
    }
    // Plus or minus zero.
    static bool IsDefault(T v) { return std::fabs(v) < std::numeric_limits<T>::denorm_min(); }
};

template <>
struct Formatter<System::Decimal> {
    static void Write(JsonParser& p, const System::Decimal& v, int) { v.AppendTo(p.CachedSB); }
    static void Read(JsonParser& p, System::Decimal& v) {
        if (detail::ReadNullAsDefault(p, v)) return;
        v = p.Lexer.GetNextTokenByType(TokenType::Number).AsDecimal();
    }
    static bool IsDefault(const System::Decimal& v) { return v.IsZero(); }
};

// Reads and writes a JSON string, not a number. IsDefault is false even for the zero character, so
// a char16_t member is written whatever its value.
template <>
struct Formatter<char16_t> {
    static void Write(JsonParser& p, char16_t v, int) { detail::WriteChar(p, v); }
    static void Read(JsonParser& p, char16_t& v) {
        if (detail::ReadNullAsDefault(p, v)) return;
        v = detail::ReadChar(p.Lexer.GetNextTokenByType(TokenType::String));
    }
    static bool IsDefault(char16_t) { return false; }
};

template <>
struct Formatter<std::string> {
    static void Write(JsonParser& p, const std::string& v, int) { p.AppendQuoted(v); }
    // Null reads as the empty text: this field cannot hold none.
    static void Read(JsonParser& p, std::string& v) {
        if (detail::ReadNullAsDefault(p, v)) return;
        p.Lexer.GetNextTokenByType(TokenType::String).DecodeTo(v);
    }
    // An empty string is still written. Compare std::optional<std::string>, where a missing text
    // counts as default and an empty one does not.
    static bool IsDefault(const std::string&) { return false; }
};

template <>
struct Formatter<std::optional<std::string>> {
    static void Write(JsonParser& p, const std::optional<std::string>& v, int) {
        // Keeps the two cases apart: an empty optional becomes null and a present but empty text
        // becomes a pair of quotation marks.
        if (v) p.AppendQuoted(*v);
        else p.CachedSB.append("null");
    }
    static void Read(JsonParser& p, std::optional<std::string>& v) {
        if (detail::ReadNullAsDefault(p, v)) return;
        RangeString token = p.Lexer.GetNextTokenByType(TokenType::String);
        // DecodeTo writes into an existing string, and dereferencing an empty optional is
        // undefined, so one must be put in place first.
        if (!v) v.emplace();
        token.DecodeTo(*v);
    }
    static bool IsDefault(const std::optional<std::string>& v) { return !v.has_value(); }
};

template <>
struct Formatter<System::DateTime> {
    static void Write(JsonParser& p, const System::DateTime& v, int) { detail::WriteDateTime(p.CachedSB, v); }
    static void Read(JsonParser& p, System::DateTime& v) {
        if (detail::ReadNullAsDefault(p, v)) return;
        v = p.Lexer.GetNextTokenByType(TokenType::String).AsDateTime();
    }
    // The earliest date is written like any other, so a DateTime member is present in the output
    // whatever its value.
    static bool IsDefault(const System::DateTime&) { return false; }
};

template <>
struct Formatter<const System::Type*> {
    static void Write(JsonParser& p, const System::Type* v, int) {
        if (v) p.AppendQuoted(v->AssemblyQualifiedName());
        else p.CachedSB.append("null");
    }
    static void Read(JsonParser& p, const System::Type*& v);
    static bool IsDefault(const System::Type* v) { return v == nullptr; }
};

template <class T>
    requires std::is_enum_v<T>
struct Formatter<T> {
    // The quotation marks are added by hand because AppendEnum puts the enumeration's text
    // straight into the buffer.
    static void Write(JsonParser& p, T v, int) {
        p.CachedSB += '"';
        System::detail::AppendEnum(p.CachedSB, System::detail::EnumInfoOf<T>, System::detail::EnumBits(v), {});
        p.CachedSB += '"';
    }
    static void Read(JsonParser& p, T& v) {
        if (detail::ReadNullAsDefault(p, v)) return;
        v = System::Enum::Parse<T>(p.Lexer.GetNextTokenByType(TokenType::String).ToString(p));
    }
    // An enumerator with value zero is written too, unlike a plain integer zero.
    static bool IsDefault(T) { return false; }
};

template <>
struct Formatter<JsonValue> {
    static void Write(JsonParser& p, const JsonValue& v, int depth);
    static void Read(JsonParser& p, JsonValue& v);
    static bool IsDefault(const JsonValue&) { return false; }
};

template <>
struct Formatter<JsonObject> {
    static void Write(JsonParser& p, const JsonObject& v, int depth);
    static void Read(JsonParser& p, JsonObject& v);
    static bool IsDefault(const JsonObject&) { return false; }
};

// Lists and arrays.
template <class L>
    requires detail::IsList<L>::value
struct Formatter<L> {
    using E = typename L::value_type;
    // With formatting on, a list of 1 and 2 at depth 1 gives the bracket and a line break, a tab
    // and 1, a comma and a line break, a tab and 2, a line break, then the closing bracket without
    // a tab. With formatting off the same calls give [1,2].
    static void Write(JsonParser& p, const L& list, int depth) {
        p.CheckWriteDepth(depth);
        p.AppendLine("[");
        bool first = true;
        for (const E& element : list) {
            // The separator goes before each element but the first, so nothing has to be removed
            // at the end, in contrast to WriteObject.
            if (!first) p.AppendLine(",");
            first = false;
            p.AppendTab(depth);
            p.WriteValue(element, depth + 1);
        }
        p.AppendLine("");
        p.Append(']', depth - 1);
    }
    static void Read(JsonParser& p, L& list) {
        if (detail::ReadNullAsDefault(p, list)) return;
        // Starts from an empty list, so elements already present are replaced rather than added
        // to.
        list = L{};
        ParserHelper::ParseJsonArrayProcedure(p, [&] {
            // Each element begins as a fresh default value; one element's contents cannot leak
            // into the next.
            E element{};
            p.ReadValue(element);
            if constexpr (std::is_same_v<L, std::vector<E>>) list.push_back(std::move(element));
            else list.Add(std::move(element));
        });
    }
    static bool IsDefault(const L&) { return false; }
};

// Dictionaries: text, 32-bit integer and enumeration keys read back.
template <class D>
    requires detail::IsDict<D>::value
struct Formatter<D> {
    using K = typename detail::IsDict<D>::Key;
    using V = typename detail::IsDict<D>::Value;
    // JSON keys must be strings, so numbers are quoted as well: the key 5 is written as "5".
    static void WriteKey(JsonParser& p, const K& key) {
        if constexpr (std::is_same_v<K, std::string>) {
            p.AppendQuoted(key);
        } else if constexpr (std::is_enum_v<K>) {
            p.AppendQuoted(System::Enum::ToString(key));
        } else if constexpr (detail::Integer<K>) {
            p.CachedSB += '"';
            // Calls the formatter directly instead of WriteValue, so a custom formatter for the
            // integer type does not affect keys.
            Formatter<K>::Write(p, key, 0);
            p.CachedSB += '"';
        } else {
            p.AppendQuoted(System::String::Format("{0}", key));
        }
    }
    static void Write(JsonParser& p, const D& dict, int depth) {
        p.CheckWriteDepth(depth);
        p.AppendLine("{");
        bool first = true;
        for (const auto& pair : dict) {
            if (!first) p.AppendLine(",");
            first = false;
            p.AppendTab(depth);
            // Keys do not go through the default test, and neither do values: an entry whose value
            // is zero or null is still written.
            WriteKey(p, pair.Key());
            p.CachedSB += ':';
            p.WriteValue(pair.Value(), depth + 1);
        }
        p.AppendLine("");
        p.Append('}', depth - 1);
    }
    static void Read(JsonParser& p, D& dict) {
        if (detail::ReadNullAsDefault(p, dict)) return;
        dict = D{};
        ParserHelper::ParseJsonObjectProcedure(p, [&](const RangeString& key) {
            // The value is read before the key is converted. For a key type that cannot be read
            // back, the exception thus comes after the first value, and an empty object still
            // reads as an empty dictionary.
            V value{};
            p.ReadValue(value);
            if constexpr (std::is_same_v<K, std::string>) {
                // A key that occurs twice in the text reaches Add twice; nothing is merged here.
                dict.Add(key.ToString(p), std::move(value));
            } else if constexpr (std::is_same_v<K, std::int32_t>) {
                dict.Add(key.AsInt(), std::move(value));
            } else if constexpr (std::is_enum_v<K>) {
                dict.Add(System::Enum::Parse<K>(key.View()), std::move(value));
            } else {
                throw System::Exception(System::String::Format("不支持的字典key类型:{0}", detail::ClrTypeName<K>()));
            }
        });
    }
    static bool IsDefault(const D&) { return false; }
};

// The engine's small value structures, always compact.
namespace detail {
template <class T>
struct Compact;
template <>
struct Compact<Engine::Vector2> {
    // Must match both the number of entries in sep plus one and the number of floats reachable
    // through At.
    static constexpr int N = 2;
    static constexpr const char* sep[] = {", "};
    static float* At(Engine::Vector2& v) { return &v.x; }
};
template <>
struct Compact<Engine::Vector3> {
    static constexpr int N = 3;
    static constexpr const char* sep[] = {", ", ", "};
    static float* At(Engine::Vector3& v) { return &v.x; }
};
template <>
struct Compact<Engine::Vector4> {
    static constexpr int N = 4;
    static constexpr const char* sep[] = {", ", ", ", ", "};
    static float* At(Engine::Vector4& v) { return &v.x; }
};
template <>
struct Compact<Engine::Quaternion> {
    static constexpr int N = 4;
    static constexpr const char* sep[] = {", ", ", ", ", "};
    static float* At(Engine::Quaternion& v) { return &v.x; }
};
template <>
struct Compact<Engine::Color> {
    static constexpr int N = 4;
    static constexpr const char* sep[] = {", ", ", ", ", "};
    static float* At(Engine::Color& v) { return &v.r; }
};
template <>
struct Compact<Engine::Rect> {
    static constexpr int N = 4;
    // The uneven spacing is part of the written text: four components a, b, c and d come out as
    // {a, b,c, d}. Reading asks for comma tokens and does not compare the spacing.
    static constexpr const char* sep[] = {", ", ",", ", "};
    static float* At(Engine::Rect& v) { return &v.x; }
};
template <>
struct Compact<Engine::Keyframe> {
    static constexpr int N = 6;
    static constexpr const char* sep[] = {", ", ", ", ", ", ", ", ", "};
    static float* At(Engine::Keyframe& v) { return &v.time; }
};
// Centre, then size (twice the extents).
template <>
struct Compact<Engine::Bounds> {
    // Has no At, because the written size is computed and not stored. The formatter therefore
    // handles this type in branches of its own.
    static constexpr int N = 6;
    static constexpr const char* sep[] = {", ", ", ", ",  ", ", ", ", "};
};
} // namespace detail

template <detail::EngineCompact T>
struct Formatter<T> {
    using C = detail::Compact<T>;
    static void Write(JsonParser& p, const T& value, int) {
        // Both branches fill this array, so the output loop below is the same for all the compact
        // types.
        float components[C::N];
        if constexpr (std::is_same_v<T, Engine::Bounds>) {
            Engine::Vector3 size = value.size();
            const float all[6] = {value.center.x, value.center.y, value.center.z, size.x, size.y, size.z};
            std::copy(all, all + 6, components);
        } else {
            // At takes a non-const reference, so the components are taken from a local copy and
            // the caller's value stays untouched.
            T copy = value;
            std::copy(C::At(copy), C::At(copy) + C::N, components);
        }
        const float* c = components;
        p.CachedSB += '{';
        for (int i = 0; i < C::N; ++i) {
            // Entry i - 1 stands before component i. For three components that uses entries 0 and
            // 1 and puts nothing before the first.
            if (i > 0) p.CachedSB.append(C::sep[i - 1]);
            detail::WriteSingle(p.CachedSB, c[i]);
        }
        p.CachedSB += '}';
    }
    // The braces hold bare numbers without keys, so the object loop cannot be used. Exactly N
    // numbers are required, and this flat form does not count towards the nesting limit.
    static void Read(JsonParser& p, T& value) {
        if (detail::ReadNullAsDefault(p, value)) return;
        float c[C::N];
        p.Lexer.GetNextTokenByType(TokenType::LeftBrace);
        for (int i = 0; i < C::N; ++i) {
            if (i > 0) p.Lexer.GetNextTokenByType(TokenType::Comma);
            c[i] = p.Lexer.GetNextTokenByType(TokenType::Number).AsFloat();
        }
        p.Lexer.GetNextTokenByType(TokenType::RightBrace);
        // The value is changed after the closing brace has been read, so a malformed text leaves
        // the old value in place.
        if constexpr (std::is_same_v<T, Engine::Bounds>) value = Engine::Bounds({c[0], c[1], c[2]}, {c[3], c[4], c[5]});
        else std::copy(c, c + C::N, C::At(value));
    }
    static bool IsDefault(const T&) { return false; }
};

// 32 hexadecimal digits between quotation marks.
template <>
struct Formatter<Engine::Hash128> {
    static void Write(JsonParser& p, const Engine::Hash128& v, int) {
        p.CachedSB += '"';
        p.CachedSB.append(v.ToString());
        p.CachedSB += '"';
    }
    static void Read(JsonParser& p, Engine::Hash128& v) {
        if (detail::ReadNullAsDefault(p, v)) return;
        RangeString token = p.Lexer.GetNextTokenByType(TokenType::String);
        // A string that does not parse raises an exception instead of leaving a default hash
        // behind.
        if (!Engine::Hash128::TryParse(token.View(), v))
            throw System::FormatException("Input string was not in a correct format.");
    }
    static bool IsDefault(const Engine::Hash128&) { return false; }
};

// References: null, the value, or the envelope.
template <class T>
struct Formatter<std::shared_ptr<T>> {
    static void Write(JsonParser& p, const std::shared_ptr<T>& value, int depth) { p.WriteRef<T>(value.get(), depth); }
    static void Read(JsonParser& p, std::shared_ptr<T>& value) { value = p.ReadRef<T>(); }
    // A null pointer is default. An object of exactly type T is not, however empty it may be,
    // since leaving it out would turn it into null on reading.
    static bool IsDefault(const std::shared_ptr<T>& value) {
        if (!value) return true;
        if constexpr (std::is_polymorphic_v<T>) {
            // A boxed zero or false held as object is a default value, as in C#.
            if (typeid(*value) != typeid(T)) {
                // For a shared_ptr to a base holding a boxed int, the entry's test looks at the
                // number: 0 is default and may be left out, 5 is written. A type without an entry
                // counts as not default, so WriteRef gets to report it.
                if (const auto* entry = detail::FindDynamic(typeid(*value)))
                    return entry->isDefault && entry->isDefault(dynamic_cast<const void*>(value.get()));
            }
        }
        return false;
    }
};

// A boxed value is its value.
template <class V>
struct Formatter<System::Box<V>> {
    // Passes the depth on unchanged, because the box adds no brackets and so no level of its own.
    static void Write(JsonParser& p, const System::Box<V>& box, int depth) { p.WriteValue(box.Value, depth); }
    // Kept separate from Read because the envelope's reader fills an object that has already been
    // created.
    static void ReadInto(JsonParser& p, System::Box<V>& box) { p.ReadValue(box.Value); }
    static void Read(JsonParser& p, System::Box<V>& box) { ReadInto(p, box); }
    static bool IsDefault(const System::Box<V>& box) { return Formatter<V>::IsDefault(box.Value); }
};

namespace detail {
template <class T>
void WriteObject(JsonParser& p, const void* object, const TypeMetaData& meta, int depth) {
    // Writes the fields of one object. `object` must point to the very type that `meta` was built
    // for, because the field accessors cast it back without a check.
    p.CheckWriteDepth(depth);
    p.AppendLine("{");
    bool any = false;
    // Either switch can force defaults into the output: IgnoreDefaultValue for the whole parser,
    // IsCareDefaultValue for this type.
    const bool skipDefaults = p.IgnoreDefaultValue && !meta.IsCareDefaultValue;
    for (const auto& field : meta.FieldInfos) {
        if (skipDefaults && field.isDefault(object)) continue;
        p.AppendTab(depth);
        p.CachedSB += '"';
        // The key is copied without escapes, so a key set by attribute or configuration must be
        // free of characters that JSON requires to be escaped.
        p.CachedSB.append(field.key);
        p.CachedSB.append("\":");
        field.write(p, object, depth + 1);
        // Each field ends with a comma, since skipped defaults make it unknown in advance which
        // one is last.
        p.AppendLine(",");
        any = true;
    }
    // Takes back the last comma: two characters when formatting, the comma and its line break, or
    // the comma alone otherwise. Without a written field there is none, and cutting would eat into
    // the opening brace.
    if (any) p.CachedSB.resize(p.CachedSB.size() - (p.IsFormat ? 2 : 1));
    p.AppendLine("");
    p.Append('}', depth - 1);
}

void ReadObject(JsonParser& p, void* object, const TypeMetaData& meta);

template <class T>
const TypeMetaData& MetaOf() {
    // Looks the entry up once per type and keeps its address, so the manager must keep the entry
    // at that address for the life of the program. Later changes to the entry are seen through the
    // same pointer.
    static TypeMetaData* meta = &TypeMetaDataManager::GetOrAddMetaData(System::TypeOf<T>(), &BuildMeta<T>);
    return *meta;
}

template <class T>
struct AutoRegister;
} // namespace detail

// Plain objects: their described members.
template <detail::Reflected T>
struct Formatter<T> {
    // The callback for reference types is made by WriteRef, so it is made here for plain values
    // alone. It must come before WriteObject, because it may change the members about to be
    // written.
    static void Write(JsonParser& p, const T& value, int depth) {
        if constexpr (IsReferenceType<T>) {
            (void)detail::AutoRegister<T>::done;
        } else if constexpr (std::is_base_of_v<IJsonParserCallbackReceiver, T>) {
            const_cast<T&>(value).OnToJsonStart();
        }
        detail::WriteObject<T>(p, &value, detail::MetaOf<T>(), depth);
    }
    // Fills an existing object and leaves out both the null test and the callback; ReadRef and
    // ReadRefAs take care of those for references.
    static void ReadInto(JsonParser& p, T& value) { detail::ReadObject(p, &value, detail::MetaOf<T>()); }
    static void Read(JsonParser& p, T& value) {
        // Types that can be rebuilt are reset first, so a key missing from the text gives the
        // default and not an old value. Other types are filled in place, and null gets no special
        // treatment here.
        if constexpr (std::is_default_constructible_v<T> && std::is_move_assignable_v<T>) {
            if (detail::ReadNullAsDefault(p, value)) return;
            value = T{};
        }
        ReadInto(p, value);
        if constexpr (!IsReferenceType<T> && std::is_base_of_v<IJsonParserCallbackReceiver, T>) value.OnParseJsonEnd();
    }
    static bool IsDefault(const T&) { return false; }
};

// ---- type information from the description

namespace detail {
template <class T, class D>
void WriteField(JsonParser& p, const void* object, int depth) {
    // The member pointer may belong to a base of T. The cast goes to T first and the language then
    // finds the base part, so inherited fields work with the same code.
    p.WriteValue(static_cast<const T*>(object)->*D::pointer, depth);
}
template <class T, class D>
bool IsDefaultField(const void* object) {
    // Follows the member's declared type; for a shared_ptr member this leads on to the test by
    // run-time type.
    return TypeUtil::IsDefaultValue(static_cast<const T*>(object)->*D::pointer);
}
template <class T, class D>
void ReadField(JsonParser& p, void* object) {
    // Goes through ReadValue, so a custom formatter for the member's type is used when there is
    // one.
    p.ReadValue(static_cast<T*>(object)->*D::pointer);
}

template <class T>
inline constexpr auto PropertiesOf = System::Reflection::TypeTraits<T>::Properties();

template <class T, std::size_t I>
void ReadProperty(JsonParser& p, void* object) {
    // The value type is taken from what the getter returns, without calling it. The property's
    // value is read into a temporary because the object is reached through its setter.
    constexpr auto& property = std::get<I>(PropertiesOf<T>);
    using V = std::remove_cvref_t<std::invoke_result_t<decltype(property.getter), const T&>>;
    V value{};
    p.ReadValue(value);
    (static_cast<T*>(object)->*property.setter)(std::move(value));
}

inline bool Admits(System::Reflection::BindingFlags flags, bool isPublic) {
    using System::Reflection::BindingFlags;
    // Protected counts as non-public. With flags that hold Public alone, a public member passes
    // and a protected or private one does not.
    return (flags & (isPublic ? BindingFlags::Public : BindingFlags::NonPublic)) != BindingFlags::Default;
}

// As reflection lists them: the type's own fields in declaration order, then those of each
// base in turn; a base's private fields are not the derived type's.
template <class T, bool Own, class Fn>
void ForEachField(Fn&& fn) {
    namespace bd = boost::describe;
    // A class without described members adds nothing itself, but its described bases are still
    // visited.
    if constexpr (bd::has_describe_members<T>::value) {
        // `Own` is true for the starting type alone. If a class with field x has a public base
        // with private y and protected z, the result is x and z.
        constexpr unsigned access = Own ? (bd::mod_public | bd::mod_protected | bd::mod_private)
                                        : (bd::mod_public | bd::mod_protected);
        boost::mp11::mp_for_each<bd::describe_members<T, access>>(fn);
    }
    if constexpr (bd::has_describe_bases<T>::value) {
        // Only public bases are followed. The call repeats for their bases in turn, with Own false
        // all the way up.
        boost::mp11::mp_for_each<bd::describe_bases<T, bd::mod_public>>([&](auto base) {
            ForEachField<typename decltype(base)::type, false>(fn);
        });
    }
}

template <class T>
void BuildMeta(TypeMetaData& meta, System::Reflection::BindingFlags flags) {
    namespace bd = boost::describe;
    meta.IsCareDefaultValue = System::Reflection::TypeTraits<T>::careDefaultValue;
    constexpr auto attributes = System::Reflection::TypeTraits<T>::Attributes();
    // Returns the JSON key for a member and reports through `ignored` whether it is to be left
    // out. Without a matching attribute the key is the member's own name; with several key
    // attributes the last one wins.
    auto keyOf = [&](std::string_view name, bool& ignored) {
        std::string key(name);
        ignored = false;
        for (const auto& a : attributes) {
            if (a.member != name) continue;
            if (a.ignore) ignored = true;
            else key = std::string(a.key);
        }
        return key;
    };
    ForEachField<T, true>([&](auto d) {
        using D = decltype(d);
        // Judged by the modifiers of the description, so it holds for inherited fields as well.
        const bool isPublic = (D::modifiers & bd::mod_public) != 0;
        if (!Admits(flags, isPublic)) return;
        bool ignored = false;
        std::string key = keyOf(D::name, ignored);
        MemberInfo info{std::string(D::name), key, isPublic, &WriteField<T, D>, &IsDefaultField<T, D>, &ReadField<T, D>};
        // Stored before the ignore test and copied, because the same record may be moved into
        // FieldInfos on the next line.
        meta.allFields.push_back(info);
        if (!ignored) meta.FieldInfos.push_back(std::move(info));
    });
    // Properties are treated as public, so flags without Public leave them all out.
    if (Admits(flags, true)) {
        constexpr std::size_t count = std::tuple_size_v<std::remove_const_t<decltype(PropertiesOf<T>)>>;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (
                [&] {
                    constexpr auto& property = std::get<I>(PropertiesOf<T>);
                    // A property needs both a getter, which gives its type, and a setter, which
                    // takes the value. Others produce no entry and no reading code.
                    if constexpr (!std::is_same_v<std::remove_cvref_t<decltype(property.setter)>, std::nullptr_t> &&
                                  !std::is_same_v<std::remove_cvref_t<decltype(property.getter)>, std::nullptr_t>) {
                        // In .NET an indexer appears as a property of this name and needs an
                        // argument, so it cannot be set from a single value. The return leaves the
                        // inner lambda alone; the remaining properties are still handled.
                        if (property.name == "Item") return;
                        bool ignored = false;
                        std::string key = keyOf(property.name, ignored);
                        MemberInfo info{std::string(property.name), key, true, nullptr, nullptr, &ReadProperty<T, I>};
                        meta.allProperties.push_back(info);
                        if (!ignored) meta.PropertyInfos.push_back(std::move(info));
                    }
                }(),
                ...);
        }(std::make_index_sequence<count>{});
    }
}

// Packs the functions for T into one untyped record, so code that has just a type_info can do what
// the templates do for a known type.
template <class T>
DynamicEntry MakeEntry() {
    DynamicEntry entry;
    // Goes to the formatter and not to WriteRef, so the value inside an envelope does not get an
    // envelope of its own.
    entry.write = [](JsonParser& p, const void* object, int depth) {
        Formatter<T>::Write(p, *static_cast<const T*>(object), depth);
    };
    entry.readInto = [](JsonParser& p, System::Object& object) {
        // The object must be a T or derived from it. The reference cast throws otherwise, before
        // anything is read into it.
        Formatter<T>::ReadInto(p, dynamic_cast<T&>(object));
    };
    entry.isDefault = [](const void* object) { return Formatter<T>::IsDefault(*static_cast<const T*>(object)); };
    if constexpr (Reflected<T>) entry.buildMeta = &BuildMeta<T>;
    if constexpr (IsReferenceType<T>) {
        entry.writeRef = [](JsonParser& p, const System::Object* object, int depth) {
            p.WriteRef<T>(dynamic_cast<const T*>(object), depth);
        };
        entry.readRef = [](JsonParser& p) -> std::shared_ptr<System::Object> { return p.ReadRef<T>(); };
    }
    return entry;
}

// Every reference type the serialiser meets is known to the envelope's reader by its
// run-time type from the start.
template <class T>
struct AutoRegister {
    // Naming this constant in a function is enough to have it initialised at start-up, even if the
    // function is not run. The order among such constants is not fixed, so RegisterDynamic may run
    // before other namespace-scope objects are constructed.
    static inline const bool done = RegisterDynamic(typeid(T), MakeEntry<T>());
};
} // namespace detail

// ---- references and the envelope

template <class T>
std::shared_ptr<T> JsonParser::CreateStatic() {
    // A type that can be built directly does not need a factory in the registry.
    if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>) {
        return std::make_shared<T>();
    } else {
        // The registry's error for an abstract type or one without a factory.
        std::shared_ptr<System::Object> object = System::TypeOf<T>().CreateInstance();
        auto typed = std::dynamic_pointer_cast<T>(object);
        if (!typed) throw System::InvalidCastException();
        return typed;
    }
}

template <class T>
void JsonParser::WriteRef(const T* value, int depth, bool checkPolymorphic) {
    if (!value) {
        CachedSB.append("null");
        return;
    }
    // Registers T as a side effect of compiling this function, so the statement matters although
    // it appears to do nothing.
    if constexpr (IsReferenceType<T>) (void)detail::AutoRegister<T>::done;
    IJsonParserCallbackReceiver* receiver = nullptr;
    if constexpr (std::is_polymorphic_v<T>)
        receiver = dynamic_cast<IJsonParserCallbackReceiver*>(const_cast<T*>(value));
    if (receiver) receiver->OnToJsonStart();
    // For a class without virtual functions the static type is all there is, so such values take
    // the direct path below.
    const std::type_info* real = &typeid(T);
    if constexpr (std::is_polymorphic_v<T>) real = &typeid(*value);
    // An exact match needs no envelope. An abstract T cannot be the type of a complete object, and
    // the compile-time test keeps its formatter from being instantiated.
    if (*real == typeid(T)) {
        if constexpr (!std::is_abstract_v<T>) WriteValue(*value, depth);
        return;
    }
    const void* mostDerived = nullptr;
    if constexpr (std::is_polymorphic_v<T>) mostDerived = dynamic_cast<const void*>(value);
    // Found before anything is written, so an unknown class is reported without half an envelope
    // in the buffer.
    const auto* entry = detail::FindDynamic(*real);
    if (!entry) detail::ThrowNotDescribed(*real);
    if (checkPolymorphic && IsPolymorphic) {
        // The envelope is a level of its own and the object inside is written one deeper, so a
        // derived object uses two levels of MaxDepth.
        CheckWriteDepth(depth);
        AppendLine("{");
        AppendTab(depth);
        CachedSB.append("\"<>RealType\":");
        AppendQuoted(System::Type::Of(*real).AssemblyQualifiedName());
        AppendLine(",");
        AppendTab(depth);
        CachedSB.append("\"<>Object\":");
        // The value itself, as its run-time type, with the check off.
        if (receiver) receiver->OnToJsonStart();
        if (HasCustomFormatters()) {
            // The entry's function calls the formatter directly and bypasses the lookup in
            // WriteValue, so the custom table is asked here, by run-time type.
            if (auto* custom = FindCustom(*real)) {
                custom->ToJson(*this, mostDerived, System::TypeOf<T>(), System::Type::Of(*real), depth + 1);
                AppendLine("");
                Append('}', depth);
                return;
            }
        }
        entry->write(*this, mostDerived, depth + 1);
        AppendLine("");
        Append('}', depth);
    } else {
        // Without the envelope the object stands in its place at the same depth, with the members
        // of its run-time type.
        entry->write(*this, mostDerived, depth);
    }
}

template <class T>
std::shared_ptr<T> JsonParser::ReadRefAs(const System::Type* realType, bool inner) {
    std::shared_ptr<T> result;
    // Creates the declared type when no other was named. Described classes are filled directly, as
    // the object has just been made and needs no reset; other types go through ReadValue.
    if (!realType || *realType == System::TypeOf<T>()) {
        result = CreateStatic<T>();
        if constexpr (detail::Reflected<T>) Formatter<T>::ReadInto(*this, *result);
        else ReadValue(*result);
    } else {
        const auto* entry = detail::FindDynamic(realType->TypeInfo());
        std::shared_ptr<System::Object> object = realType->CreateInstance();
        if (!entry) detail::ThrowNotDescribed(realType->TypeInfo());
        // The object has the run-time type at this point, so the entry fills the members of the
        // derived class as well.
        entry->readInto(*this, *object);
        if constexpr (std::is_polymorphic_v<T>) result = std::dynamic_pointer_cast<T>(object);
        // Catches a created object that is not a T, so the caller gets an exception and not a null
        // that looks like data.
        if (!result) throw System::InvalidCastException();
    }
    // An enveloped object is told here and again by ReadRef, matching the two calls that WriteRef
    // makes on writing, so a receiver must tolerate the repetition.
    if (inner) {
        if constexpr (std::is_polymorphic_v<T>)
            if (auto* receiver = dynamic_cast<IJsonParserCallbackReceiver*>(result.get())) receiver->OnParseJsonEnd();
    }
    return result;
}

template <class T>
std::shared_ptr<T> JsonParser::ReadRef() {
    if constexpr (IsReferenceType<T>) (void)detail::AutoRegister<T>::done;
    // Null comes before the envelope test, since it is a single token and has no brace to look
    // into.
    if (Lexer.LookNextTokenType() == TokenType::Null) {
        SkipToken();
        return nullptr;
    }
    const System::Type& declared = System::TypeOf<T>();
    const System::Type* realType = nullptr;
    std::shared_ptr<T> result;
    if (TryParseRealType(declared, realType) && (!realType || *realType != declared)) {
        // The opening brace, the type key and the name are already behind the lexer, so a comma,
        // the second key and its colon come next.
        Lexer.GetNextTokenByType(TokenType::Comma);
        Lexer.GetNextTokenByType(TokenType::String);
        Lexer.GetNextTokenByType(TokenType::Colon);
        // A null inside the envelope leaves `result` empty; the casts for the callback accept that
        // and no callback is made.
        if (Lexer.LookNextTokenType() != TokenType::Null) {
            // A name that gave no type reads the value as the declared type.
            const System::Type* innerReal = realType;
            if (!innerReal && TryParseRealType(declared, innerReal)) LeaveRead();
            result = ReadRefAs<T>(innerReal, true);
        } else {
            SkipToken();
        }
        Lexer.GetNextTokenByType(TokenType::RightBrace);
        LeaveRead();
    } else {
        // No envelope: the lexer still stands before the value, which is read as the declared
        // type.
        result = ReadRefAs<T>(realType, false);
    }
    if constexpr (std::is_polymorphic_v<T>)
        if (auto* receiver = dynamic_cast<IJsonParserCallbackReceiver*>(result.get())) receiver->OnParseJsonEnd();
    return result;
}

// ---- extensions

template <class T>
std::string ToJson(const T& self, JsonParser* parser = nullptr) {
    // Without a parser of its own the call uses the shared one. Code that runs during a
    // conversion, such as a callback or a formatter, must pass a separate parser or use the
    // two-argument member, since this clears the buffer.
    return (parser ? *parser : JsonParser::Default()).ToJson(self);
}

template <class T>
JsonParser::Result<T> FromJson(std::string_view self, JsonParser* parser = nullptr) {
    // Likewise starts a new document on the lexer of the parser used, so a nested read needs a
    // parser of its own or the member ParseJson without text.
    return (parser ? *parser : JsonParser::Default()).ParseJson<T>(self);
}

} // namespace LurnJson

// Makes a described class known to the envelope's reader and writer by its run-time type,
// for classes reached only through a base pointer. At namespace scope, once per class.
#define LURN_JSON_TYPE(T)                                                                     \
    namespace {                                                                               \
    [[maybe_unused]] const bool MR_DETAIL_CONCAT(lurn_json_type_, __COUNTER__) =              \
        ::LurnJson::detail::AutoRegister<T>::done;                                            \
    }
