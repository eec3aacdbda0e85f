#pragma once
// A dynamic JSON tree: JsonValue nodes and JsonObject tables.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/describe/enum.hpp>

#include "runtime/Collections/Dictionary.h"
#include "runtime/Collections/List.h"

namespace LurnJson {

class JsonObject;

BOOST_DEFINE_FIXED_ENUM_CLASS(ValueType, std::uint8_t, Null, Boolean, Number, String, Array, Object)

class JsonValue {
public:
    JsonValue() = default;
    JsonValue(bool value) : Type(ValueType::Boolean), boolean(value) {}  // NOLINT: implicit as C#'s
    JsonValue(double value) : Type(ValueType::Number), number(value) {}  // NOLINT
    JsonValue(int value) : JsonValue(static_cast<double>(value)) {}      // NOLINT
    JsonValue(std::string value) : Type(ValueType::String), str(std::move(value)) {}  // NOLINT
    JsonValue(const char* value) : JsonValue(std::string(value)) {}     // NOLINT
    JsonValue(System::Collections::Generic::List<JsonValue> value);     // NOLINT
    JsonValue(JsonObject value);                                        // NOLINT

    ValueType Type = ValueType::Null;
    bool boolean = false;
    double number = 0;
    std::string str;
    std::shared_ptr<System::Collections::Generic::List<JsonValue>> array;
    std::shared_ptr<JsonObject> obj;

    // Conversions back; each needs the node of its kind (else an Exception with the
    // conversion's text).
    bool ToBool() const;
    double ToDouble() const;
    const std::string& ToStr() const;
    System::Collections::Generic::List<JsonValue>& ToList() const;
    JsonObject& ToObject() const;
    explicit operator bool() const { return ToBool(); }
    explicit operator double() const { return ToDouble(); }
    explicit operator std::string() const { return ToStr(); }

    // By position on an Array node, by key on an Object node; null on a node of another
    // kind, where the setters do nothing.
    JsonValue* operator[](int index) const;
    JsonValue* operator[](const std::string& key) const;
    void SetItem(int index, JsonValue value);
    void SetItem(const std::string& key, JsonValue value);

    // The text JsonParser::Default() writes.
    std::string ToString() const;
};

class JsonObject {
public:
    // Created on the first assignment.
    std::shared_ptr<System::Collections::Generic::Dictionary<std::string, JsonValue>> valueDict;

    // KeyNotFoundException for a key it does not hold.
    JsonValue& operator[](const std::string& key) const;
    void SetItem(const std::string& key, JsonValue value);
    int Count() const { return valueDict ? valueDict->Count() : 0; }

    std::string ToString() const;
};

} // namespace LurnJson
