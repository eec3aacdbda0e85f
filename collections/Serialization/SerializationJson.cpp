/*
 * Builds the error messages and argument checks behind the container templates. ReadArray and
 * ReadElement call the throwing helpers after a value fails a check, and the text starts with the
 * member and position.
 */
#include "collections/Serialization/SerializationJson.h"

#include "core/Log/CommonLog.h"
#include "engine/Resources.h"

namespace ModuleRuntime::Serialization::Detail {

namespace {
// A negative index means the member itself: ("m_values", 2) gives "m_values[2]", ("m_values", -1)
// gives "m_values".
std::string Where(std::string_view member, int index) {
    std::string text(member);
    if (index >= 0) text += "[" + std::to_string(index) + "]";
    return text;
}
} // namespace

void ThrowWrongKind(std::string_view member, int index, const nlohmann::json& found, const char* expected) {
    throw System::FormatException(Where(member, index) + " must be " + expected + ", not " + found.type_name() + ".");
}

void ThrowBadElement(std::string_view member, int index, const std::exception& error) {
    throw System::FormatException(Where(member, index) + ": " + error.what());
}

void ThrowMissingElement(std::string_view member, int index) {
    throw System::NullReferenceException(Where(member, index) + " is missing.");
}

void ThrowOutOfRange(std::string_view member, int index, const nlohmann::json& found) {
    throw System::FormatException(Where(member, index) + ": " + found.dump() + " is out of range.");
}

// Calling find on a non-object returns end, so without this check ReadArray would take every
// member as absent.
void RequireObject(const nlohmann::json& json) {
    if (!json.is_object())
        throw System::FormatException(std::string("A stored container must be a JSON object, not ") + json.type_name() + ".");
}

// The count must not be negative, as the cast would make it huge.
void CheckCopyTo(std::size_t arraySize, int index, int count) {
    if (index < 0) throw System::ArgumentOutOfRangeException("arrayIndex", "Non-negative number required.");
    // Subtracting after the bounds test avoids overflow in index + count. With size 5 and index 3,
    // count 2 fits and 3 throws; index 5 passes only for count 0.
    if (static_cast<std::size_t>(index) > arraySize || arraySize - static_cast<std::size_t>(index) < static_cast<std::size_t>(count))
        throw System::ArgumentException("Destination array is not long enough to copy all the items in the collection. "
                                        "Check array index and length.");
}

// Only logs and returns, so skipping the load is up to the caller.
void WarnLengths(std::string_view first, std::size_t firstLength, std::string_view second, std::size_t secondLength) {
    const std::string& field = Engine::CurrentSerializedField();
    Log::CommonLog::Warning("Serialised field '" + (field.empty() ? std::string("?") : field) + "' is not loaded: " +
                            std::string(first) + " holds " + std::to_string(firstLength) + " elements, " +
                            std::string(second) + " holds " + std::to_string(secondLength) + ".");
}

} // namespace ModuleRuntime::Serialization::Detail
