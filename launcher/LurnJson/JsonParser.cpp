/*
 * Writes and reads JSON through formatters chosen by type, and keeps the process-wide tables
 * behind them: custom formatters, entries for types known only at run time, and the member table
 * of each type. Writing appends to the parser's CachedSB and reading pulls tokens from its Lexer,
 * so a parser handles one call at a time. The run-time forms of ToJson and ParseJson find the
 * type's entry, run its function and clear that shared state on success and failure alike.
 * JsonValue and JsonObject hold documents that have no declared type.
 */
#include "launcher/LurnJson/JsonParser.h"

#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "runtime/NumberFormat.h"
#include "runtime/Text.h"

namespace LurnJson {

// ---- errors

namespace detail {
void ThrowWriteDepth(int limit) {
    throw System::InvalidOperationException(System::String::Format(
        "JSON output nests deeper than the limit of {0} levels; the object graph may hold a cycle.", limit));
}
void ThrowReadDepth(int limit) {
    throw System::Exception(System::String::Format("JSON nesting is deeper than the limit of {0} levels.", limit));
}
void ThrowNotDescribed(const std::type_info& type) {
    throw System::NotSupportedException("The type '" + System::Type::Of(type).FullName() +
                                        "' is not known to LurnJson: declare it with LURN_JSON_TYPE.");
}
} // namespace detail

// ---- the tables

namespace {
// `any` repeats whether the map has entries, so HasCustomFormatters can answer without a lookup.
struct CustomTable {
    std::unordered_map<std::type_index, std::shared_ptr<IJsonFormatter>> formatters;
    bool any = false;
};
// The tables here are allocated on first use and not freed, so they work during static
// initialisation and shutdown in whatever order that runs. This one has no lock, so formatters
// must be added before other threads read or write JSON.
CustomTable& Customs() {
    static auto* table = new CustomTable();
    return *table;
}

std::unordered_map<std::type_index, detail::DynamicEntry>& Dynamics() {
    static auto* table = new std::unordered_map<std::type_index, detail::DynamicEntry>();
    return *table;
}
// Types join from any library as it loads, possibly while another thread reads.
std::shared_mutex& DynamicsLock() {
    static auto* lock = new std::shared_mutex();
    return *lock;
}
// Type information is built once per type; two parsers on two threads may both ask first.
std::recursive_mutex& MetaLock() {
    static auto* lock = new std::recursive_mutex();
    return *lock;
}

// Each TypeMetaData keeps one address for the life of the process, so references handed out
// survive growth of the map.
std::unordered_map<std::type_index, std::unique_ptr<TypeMetaData>>& MetaCache() {
    static auto* cache = new std::unordered_map<std::type_index, std::unique_ptr<TypeMetaData>>();
    return *cache;
}
} // namespace

namespace detail {
// A later registration of the same type replaces the entry. The constant result lets a static
// variable be initialised by the call.
bool RegisterDynamic(const std::type_info& type, const DynamicEntry& entry) {
    std::unique_lock guard(DynamicsLock());
    Dynamics()[std::type_index(type)] = entry;
    return true;
}
// The pointer stays valid after the lock is released, because unordered_map keeps its elements in
// place when it grows and no entry is removed here.
const DynamicEntry* FindDynamic(const std::type_info& type) {
    std::shared_lock guard(DynamicsLock());
    auto& table = Dynamics();
    auto it = table.find(std::type_index(type));
    return it == table.end() ? nullptr : &it->second;
}
} // namespace detail

// One instance for the whole process, created on first use and not destroyed. Its users, the
// ToString methods of JsonValue and JsonObject among them, share its buffer and lexer.
JsonParser& JsonParser::Default() {
    static auto* parser = new JsonParser();
    return *parser;
}

void JsonParser::AddCustomJsonFormatter(const System::Type& type, std::shared_ptr<IJsonFormatter> formatter) {
    if (!formatter) throw System::ArgumentNullException("formatter");
    // A formatter of another value type would read and write through the wrong object.
    if (formatter->ValueType() != type.TypeInfo())
        throw System::ArgumentException("The formatter handles '" + System::Type::Of(formatter->ValueType()).FullName() +
                                            "', not '" + type.FullName() + "'.",
                                        "formatter");
    auto& table = Customs();
    // Assignment and not insertion, so a second formatter for a type replaces the first.
    table.formatters[type.TypeIndex()] = std::move(formatter);
    table.any = !table.formatters.empty();
}

bool JsonParser::HasCustomFormatters() noexcept { return Customs().any; }

void JsonParser::CustomWrite(IJsonFormatter& formatter, const System::Type& type, const void* value, int depth) {
    formatter.ToJson(*this, value, type, type, depth);
}

void JsonParser::CustomParse(IJsonFormatter& formatter, const System::Type& type, void* out) {
    formatter.ParseJson(*this, type, type, out);
}

// The pointer is borrowed from the table, which drops its ownership when the formatter for that
// type is replaced.
IJsonFormatter* JsonParser::FindCustom(const std::type_info& type) {
    auto& table = Customs();
    auto it = table.formatters.find(std::type_index(type));
    return it == table.formatters.end() ? nullptr : it->second.get();
}

// ---- type information

System::Reflection::BindingFlags TypeMetaDataManager::flags =
    System::Reflection::BindingFlags::Public | System::Reflection::BindingFlags::Instance;

// Rebuilds both maps from key to position and must run after each change to the vectors, because
// positions shift. A key used twice in one vector throws. Fields and properties are checked apart,
// so a field and a property may share a key, and ReadObject then picks the field.
void TypeMetaData::Index() {
    _fieldIndex.clear();
    _propertyIndex.clear();
    for (std::size_t i = 0; i < FieldInfos.size(); ++i)
        if (!_fieldIndex.emplace(FieldInfos[i].key, i).second)
            throw System::ArgumentException("An item with the same key has already been added. Key: " + FieldInfos[i].key);
    for (std::size_t i = 0; i < PropertyInfos.size(); ++i)
        if (!_propertyIndex.emplace(PropertyInfos[i].key, i).second)
            throw System::ArgumentException("An item with the same key has already been added. Key: " +
                                            PropertyInfos[i].key);
}

// Searches the full member lists, so a member missing from the active tables can be brought in. An
// entry the member already has under another key stays beside the new one. An unknown member name
// returns false and changes nothing.
bool TypeMetaData::SetJsonKey(std::string_view key, std::string_view memberName, bool property) {
    auto& all = property ? allProperties : allFields;
    auto& table = property ? PropertyInfos : FieldInfos;
    for (const auto& member : all) {
        if (member.name != memberName) continue;
        MemberInfo entry = member;
        entry.key = std::string(key);
        bool replaced = false;
        for (auto& existing : table) {
            if (existing.key == key) {
                // The entry under this key is overwritten in place, which keeps its position and
                // avoids the duplicate that Index would reject.
                existing = entry;
                replaced = true;
                break;
            }
        }
        if (!replaced) table.push_back(std::move(entry));
        Index();
        return true;
    }
    return false;
}

void TypeMetaData::AddIgnoreMember(std::string_view memberName) {
    // The name is remembered as well as removed, so that Build can leave the member out again when
    // it fills the tables.
    _ignoreMembers.emplace(memberName);
    auto drop = [&](std::vector<MemberInfo>& table) {
        std::erase_if(table, [&](const MemberInfo& m) { return m.name == memberName; });
    };
    drop(FieldInfos);
    drop(PropertyInfos);
    Index();
}

namespace {
// Works on a fresh object and moves it into meta at the very end, so a builder that throws leaves
// meta as it was. The type and the ignored names are carried over; all else comes from the
// builder.
void Build(TypeMetaData& meta, detail::MetaBuilder builder) {
    TypeMetaData fresh;
    fresh._type = meta._type;
    fresh._ignoreMembers = meta._ignoreMembers;
    builder(fresh, TypeMetaDataManager::flags);
    for (const auto& name : fresh._ignoreMembers) {
        std::erase_if(fresh.FieldInfos, [&](const MemberInfo& m) { return m.name == name; });
        std::erase_if(fresh.PropertyInfos, [&](const MemberInfo& m) { return m.name == name; });
    }
    fresh.Index();  // two members under one key fail here, before anything is kept
    fresh.built = true;
    meta = std::move(fresh);
}
} // namespace

TypeMetaData& TypeMetaDataManager::GetOrAddMetaData(const System::Type& type, detail::MetaBuilder builder) {
    // The lock is recursive, so a builder that asks for another type's data on the same thread
    // does not block itself.
    std::lock_guard guard(MetaLock());
    auto& cache = MetaCache();
    auto it = cache.find(type.TypeIndex());
    // An entry made without a builder is not marked built. A later call makes it anew and takes
    // over only its ignored names.
    if (it != cache.end() && it->second->built) return *it->second;
    auto meta = std::make_unique<TypeMetaData>();
    meta->_type = &type;
    if (it != cache.end()) meta->_ignoreMembers = it->second->_ignoreMembers;
    if (builder) {
        Build(*meta, builder);
    } else {
        meta->Index();
    }
    // The slot is looked up again because a nested builder call may have grown the map and
    // invalidated the iterator. Assigning into an existing object keeps earlier references to it
    // valid.
    auto& slot = cache[type.TypeIndex()];
    if (slot) *slot = std::move(*meta);
    else slot = std::move(meta);
    return *slot;
}

// A type without a dynamic entry gets an empty, unbuilt table here and not an error.
TypeMetaData& TypeMetaDataManager::GetOrAddMetaData(const System::Type& type) {
    const auto* entry = detail::FindDynamic(type.TypeInfo());
    return GetOrAddMetaData(type, entry ? entry->buildMeta : nullptr);
}

namespace detail {
void ReadObject(JsonParser& p, void* object, const TypeMetaData& meta) {
    // The hint lives across the whole object and is passed to each field lookup.
    std::size_t hint = 0;
    ParserHelper::ParseJsonObjectProcedure(p, [&](const RangeString& key) {
        // Keys are matched in their raw form. An unknown key still has its value read and dropped,
        // as the lexer must stand behind the value before the next key.
        std::string_view k = key.View();
        if (const auto* field = meta.FindField(k, hint)) field->read(p, object);
        else if (const auto* property = meta.FindProperty(k)) property->read(p, object);
        else p.JumpJsonValue();
    });
}
} // namespace detail

// ---- values

std::string JsonParser::ToJson(const System::Object* obj, const System::Type& type) {
    const auto* entry = detail::FindDynamic(type.TypeInfo());
    if (!entry || !entry->writeRef) detail::ThrowNotDescribed(type.TypeInfo());
    CachedSB.clear();
    try {
        // The outermost value has depth 1.
        entry->writeRef(*this, obj, 1);
    } catch (...) {
        // Text written before the failure must not remain in the shared buffer.
        CachedSB.clear();
        throw;
    }
    // Copied and not moved, so the buffer can keep its memory for the next call.
    std::string text(CachedSB);
    CachedSB.clear();
    return text;
}

std::shared_ptr<System::Object> JsonParser::ParseJson(std::string_view json, const System::Type& type) {
    const auto* entry = detail::FindDynamic(type.TypeInfo());
    if (!entry || !entry->readRef) detail::ThrowNotDescribed(type.TypeInfo());
    Lexer.SetJsonText(json);
    // A parse that threw may have left the depth above zero, so each one starts again from
    // nothing.
    _readDepth = 0;
    try {
        auto result = entry->readRef(*this);
        // Drops the lexer's view of the text, which belongs to the caller and may end after this
        // call.
        Lexer.Reset();
        return result;
    } catch (...) {
        Lexer.Reset();
        throw;
    }
}

// Skips by a full read into a value that is thrown away, so syntax errors inside skipped parts
// still surface and nested containers are walked to their end.
void JsonParser::JumpJsonValue() {
    JsonValue dropped;
    Formatter<JsonValue>::Read(*this, dropped);
}

// Copies the runs between escaped characters in one piece. For a"b it appends a, then the
// backslash and the mark, then b after the loop.
void JsonParser::AppendQuoted(std::string_view text) {
    auto& out = CachedSB;
    out += '"';
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"' || c == '\\') {
            out.append(text.data() + start, i - start);
            out += '\\';
            out += c;
            start = i + 1;
        }
    }
    out.append(text.data() + start, text.size() - start);
    out += '"';
}

namespace detail {
// 3.0 prints as 3, while 1e15 is already outside the integer branch. Negative zero is kept out
// because the cast would lose its sign. NaN fails the comparison with itself and infinity fails
// the size test, so both reach AppendDouble.
void WriteDouble(std::string& out, double value) {
    // Whole numbers of moderate size print as integers; the rest in .NET's shortest form.
    if (value == std::trunc(value) && std::fabs(value) < 1e15 && !(value == 0 && std::signbit(value))) {
        char buffer[24];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value));
        (void)ec;
        out.append(buffer, end);
        return;
    }
    System::detail::AppendDouble(out, value, {});
}

// Same scheme with a lower bound: 9999999 prints through the integer branch and 10000000 goes to
// AppendSingle.
void WriteSingle(std::string& out, float value) {
    if (value == std::trunc(value) && std::fabs(value) < 1e7f && !(value == 0 && std::signbit(value))) {
        char buffer[24];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value));
        (void)ec;
        out.append(buffer, end);
        return;
    }
    System::detail::AppendSingle(out, value, {});
}

void WriteChar(JsonParser& parser, char16_t value) {
    auto& out = parser.CachedSB;
    if (value == u'"' || value == u'\\') {
        // Both literals already contain the surrounding quotation marks, hence the early return.
        out.append(value == u'"' ? "\"\\\"\"" : "\"\\\\\"");
        return;
    }
    out += '"';
    out.append(System::Utf16::ToUtf8(std::u16string_view(&value, 1)));
    out += '"';
}

// Returns the first UTF-16 unit and ignores the rest, so a character outside the basic plane
// yields only its high half. An empty string throws.
char16_t ReadChar(const RangeString& token) {
    if (token.Length() <= 0) throw System::FormatException("String must be exactly one character long.");
    // Only a leading backslash calls for decoding, as escapes further on cannot change the first
    // unit.
    if (token[0] == '\\') {
        std::string decoded;
        token.DecodeTo(decoded);
        std::u16string units = System::Utf16::ToUtf16(decoded);
        return units.empty() ? u'\0' : units[0];
    }
    std::string_view raw = token.View();
    // A UTF-8 character has at most four bytes, so four are enough for the first unit. The cut may
    // split a later character, which is not used.
    std::u16string units = System::Utf16::ToUtf16(raw.substr(0, std::min<std::size_t>(raw.size(), 4)));
    return units.empty() ? u'\uFFFD' : units[0];
}

// The pattern stops at whole seconds, so fractions of a second are lost on the way out.
void WriteDateTime(std::string& out, const System::DateTime& value) {
    out += '"';
    value.AppendTo(out, "MM/dd/yyyy HH:mm:ss");
    out += '"';
}
} // namespace detail

namespace {
// The full name first, then the part before the assembly.
const System::Type* LookUpType(std::string_view name) {
    if (const auto* type = System::Type::GetType(name)) return type;
    // Only a comma outside brackets separates the assembly: "Ns.Map<A, B>, Game" is cut at the
    // second comma and looked up as "Ns.Map<A, B>".
    int depth = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c == '[' || c == '<') ++depth;
        else if (c == ']' || c == '>') --depth;
        else if (c == ',' && depth == 0) return System::Type::GetType(System::Utf16::Trim(name.substr(0, i)));
    }
    return nullptr;
}
} // namespace

// A JSON null gives a null pointer, and so does a name that matches no type; other token kinds
// throw.
void Formatter<const System::Type*>::Read(JsonParser& p, const System::Type*& v) {
    if (p.Lexer.LookNextTokenType() == TokenType::Null) {
        p.SkipToken();
        v = nullptr;
        return;
    }
    v = LookUpType(p.Lexer.GetNextTokenByType(TokenType::String).ToString(p));
}

const System::Type* JsonParser::GetRealType(const System::Type& declared, std::string_view name) {
    const System::Type* type = LookUpType(name);
    // Text from outside picks only a registered type that the declared one can hold.
    if (!type || !type->IsRegistered() || !declared.IsAssignableFrom(*type)) return nullptr;
    return type;
}

// Looks for RealTypeKey as the first key of an object. On true the lexer stands behind the type
// name with the brace consumed, and realType is null if the name was refused. On false nothing
// counts as read, so the caller can parse the value from its start.
bool JsonParser::TryParseRealType(const System::Type& declared, const System::Type*& realType) {
    realType = nullptr;
    if (Lexer.LookNextTokenType() != TokenType::LeftBrace) return false;
    // The peek has already moved the cursor behind the brace, so the index is one past it.
    int index = Lexer.CurIndex;
    int line = Lexer.CurLine;
    SkipToken();
    TokenType type;
    RangeString token = Lexer.GetNextToken(type);
    if (type == TokenType::String && token == RealTypeKey) {
        EnterRead();
        Lexer.GetNextTokenByType(TokenType::Colon);
        std::string name = Lexer.GetNextTokenByType(TokenType::String).ToString(*this);
        realType = GetRealType(declared, name);
        return true;
    }
    // The brace is one byte, so index - 1 points at it again: for a brace at 10 the saved index is
    // 11. The cache is dropped because the tokens are to be scanned once more.
    Lexer.Rollback(index - 1, line, false);
    return false;
}

// ---- JsonValue and JsonObject

void Formatter<JsonValue>::Write(JsonParser& p, const JsonValue& v, int depth) {
    switch (v.Type) {
    case ValueType::Null: p.CachedSB.append("null"); return;
    case ValueType::Boolean: p.CachedSB.append(v.boolean ? "true" : "false"); return;
    case ValueType::Number: detail::WriteDouble(p.CachedSB, v.number); return;
    case ValueType::String: p.AppendQuoted(v.str); return;
    case ValueType::Array:
        // An Array or Object value without its container is written as null, not as an empty pair
        // of brackets.
        if (v.array) p.WriteValue(*v.array, depth);
        else p.CachedSB.append("null");
        return;
    case ValueType::Object:
        if (v.obj) p.WriteValue(*v.obj, depth);
        else p.CachedSB.append("null");
        return;
    }
    // Reached by a Type that has no case above.
    throw System::ArgumentOutOfRangeException("Type");
}

void Formatter<JsonValue>::Read(JsonParser& p, JsonValue& v) {
    TokenType type = p.Lexer.LookNextTokenType();
    switch (type) {
    case TokenType::Null:
        p.SkipToken();
        v = JsonValue();
        return;
    case TokenType::True:
    case TokenType::False:
        p.SkipToken();
        v = JsonValue(type == TokenType::True);
        return;
    case TokenType::Number:
        // Numbers are held as double, so integers above 2 to the 53rd may be rounded:
        // 9007199254740993 becomes 9007199254740992.
        v = JsonValue(p.Lexer.GetNextToken(type).AsDouble());
        return;
    case TokenType::String: {
        std::string text;
        p.Lexer.GetNextToken(type).DecodeTo(text);
        v = JsonValue(std::move(text));
        return;
    }
    case TokenType::LeftBracket: {
        // Filled locally and moved in at the end, so v keeps its old value if an element throws.
        System::Collections::Generic::List<JsonValue> list;
        p.ReadValue(list);
        v = JsonValue(std::move(list));
        return;
    }
    case TokenType::LeftBrace: {
        JsonObject object;
        p.ReadValue(object);
        v = JsonValue(std::move(object));
        return;
    }
    // Eof, a comma, a colon or a closing bracket where a value should start ends here.
    default:
        throw System::Exception("JsonValue解析失败，tokenType == " + System::Enum::ToString(type));
    }
}

void Formatter<JsonObject>::Write(JsonParser& p, const JsonObject& v, int depth) {
    if (v.valueDict) {
        p.WriteValue(*v.valueDict, depth);
        return;
    }
    // Without a dictionary no other formatter runs, so the depth check is made here. The braces
    // are written with an empty line between them.
    p.CheckWriteDepth(depth);
    p.AppendLine("{");
    p.AppendLine("");
    p.Append('}', depth - 1);
}

void Formatter<JsonObject>::Read(JsonParser& p, JsonObject& v) {
    // Starting from an empty object drops earlier content; for {} the dictionary pointer then
    // stays null, as SetItem creates it with the first entry.
    v = JsonObject();
    ParserHelper::ParseJsonObjectProcedure(p, [&](const RangeString& key) {
        JsonValue value;
        Formatter<JsonValue>::Read(p, value);
        // The key slice views the text and not the lexer's state, so it can still be decoded after
        // its value has been read.
        v.SetItem(key.ToString(p), std::move(value));
    });
}

JsonValue::JsonValue(System::Collections::Generic::List<JsonValue> value)
    : Type(ValueType::Array), array(std::make_shared<System::Collections::Generic::List<JsonValue>>(std::move(value))) {}
JsonValue::JsonValue(JsonObject value) : Type(ValueType::Object), obj(std::make_shared<JsonObject>(std::move(value))) {}

// The To methods do not convert between kinds: a Number holding 1 throws here and does not count
// as true.
bool JsonValue::ToBool() const {
    if (Type != ValueType::Boolean) throw System::Exception("JsonValue转换bool失败");
    return boolean;
}
double JsonValue::ToDouble() const {
    if (Type != ValueType::Number) throw System::Exception("JsonValue转换double失败");
    return number;
}
const std::string& JsonValue::ToStr() const {
    if (Type != ValueType::String) throw System::Exception("JsonValue转换string失败");
    return str;
}
// The list sits behind a shared pointer, so even a const value hands out a reference through which
// its content can be changed.
System::Collections::Generic::List<JsonValue>& JsonValue::ToList() const {
    if (Type != ValueType::Array || !array) throw System::Exception("JsonValue转换List<JsonValue>失败");
    return *array;
}
JsonObject& JsonValue::ToObject() const {
    if (Type != ValueType::Object || !obj) throw System::Exception("JsonValue转换JsonObject失败");
    return *obj;
}

// A value of the wrong kind gives null where ToList would throw. The index itself is passed on to
// the list unchecked.
JsonValue* JsonValue::operator[](int index) const {
    if (Type != ValueType::Array || !array) return nullptr;
    return &(*array)[index];
}
// Null says that this is not an object, not that the key is missing: in an object without a
// dictionary the lookup throws KeyNotFoundException.
JsonValue* JsonValue::operator[](const std::string& key) const {
    if (Type != ValueType::Object || !obj) return nullptr;
    return &(*obj)[key];
}
// On a value that is not an array the call does nothing and reports nothing; the overload for keys
// treats values that are not objects the same way.
void JsonValue::SetItem(int index, JsonValue value) {
    if (Type == ValueType::Array && array) array->SetItem(index, std::move(value));
}
void JsonValue::SetItem(const std::string& key, JsonValue value) {
    if (Type == ValueType::Object && obj) obj->SetItem(key, std::move(value));
}
std::string JsonValue::ToString() const { return JsonParser::Default().ToJson(*this); }

JsonValue& JsonObject::operator[](const std::string& key) const {
    // With no dictionary to ask, the error for a missing key is raised here.
    if (!valueDict) throw System::KeyNotFoundException("The given key '" + key + "' was not present in the dictionary.");
    return (*valueDict)[key];
}
void JsonObject::SetItem(const std::string& key, JsonValue value) {
    // The dictionary is made on the first write, so an object that was never filled carries none.
    if (!valueDict) valueDict = std::make_shared<System::Collections::Generic::Dictionary<std::string, JsonValue>>();
    valueDict->SetItem(key, std::move(value));
}
std::string JsonObject::ToString() const { return JsonParser::Default().ToJson(*this); }

} // namespace LurnJson

// The boxed values a field declared object may hold.
LURN_JSON_TYPE(System::Box<bool>)
LURN_JSON_TYPE(System::Box<std::uint8_t>)
LURN_JSON_TYPE(System::Box<std::int8_t>)
LURN_JSON_TYPE(System::Box<std::int16_t>)
LURN_JSON_TYPE(System::Box<std::uint16_t>)
LURN_JSON_TYPE(System::Box<std::int32_t>)
LURN_JSON_TYPE(System::Box<std::uint32_t>)
LURN_JSON_TYPE(System::Box<std::int64_t>)
LURN_JSON_TYPE(System::Box<std::uint64_t>)
LURN_JSON_TYPE(System::Box<float>)
LURN_JSON_TYPE(System::Box<double>)
LURN_JSON_TYPE(System::Box<System::Decimal>)
LURN_JSON_TYPE(System::Box<char16_t>)
LURN_JSON_TYPE(System::Box<std::string>)
LURN_JSON_TYPE(System::Box<System::DateTime>)
