/*
 * Turns text into bytes and back through an encoding, and lengths between pixels, centimetres and
 * inches through the screen DPI. Text overloads without an encoding use UTF-8, those without a
 * start index use 0, and each leads to an overload that checks for null before it calls the
 * encoding. The length conversions all get the DPI from one checked helper.
 */
#include "utility/Converter.h"

namespace ModuleRuntime {

namespace Detail {
// Picks the exception for a read that does not fit, and throws on every path, so call it only once
// a range check has failed. With 6 bytes, a 4-byte read at index 6 reports the index, while one at
// index 4 reports that the array is too short.
void ThrowConverterReadRange(const System::ConstBytesRef& value, int startIndex) {
    // Null comes first, so it is reported as such and not as a bad index.
    if (value.IsNull()) throw System::ArgumentNullException("value");
    if (startIndex < 0 || startIndex >= value.Length())
        throw System::ArgumentOutOfRangeException(
            "startIndex", "Index was out of range. Must be non-negative and less than the size of the collection.");
    throw System::ArgumentException(
        "Destination array is not long enough to copy all the items in the collection. Check array index and length.",
        "value");
}
} // namespace Detail

namespace {

// The value is checked before the encoding, so when both are null the message is about the value.
void CheckText(const System::StringRef& value, const System::Text::Encoding* encoding) {
    if (value.IsNull()) throw System::InvalidOperationException("Value is invalid.");
    if (!encoding) throw System::InvalidOperationException("Encoding is invalid.");
}

void CheckBytes(const System::ConstBytesRef& value, const System::Text::Encoding* encoding) {
    if (value.IsNull()) throw System::InvalidOperationException("Value is invalid.");
    if (!encoding) throw System::InvalidOperationException("Encoding is invalid.");
}

// Written as a negated comparison so that NaN is refused along with zero and negative values; the
// conversions can then divide by the result.
float Dpi() {
    float dpi = Utility::Converter::ScreenDpi();
    if (!(dpi > 0.0f)) throw System::InvalidOperationException("You must set screen DPI first.");
    return dpi;
}

} // namespace

std::vector<std::uint8_t> Utility::Converter::GetBytes(System::StringRef value) {
    return GetBytes(value, System::Text::Encoding::UTF8());
}

std::vector<std::uint8_t> Utility::Converter::GetBytes(System::StringRef value, const System::Text::Encoding* encoding) {
    CheckText(value, encoding);
    return encoding->GetBytes(value.View());
}

// Starts at index 0 of the buffer; the int returned comes from the encoding's own GetBytes.
int Utility::Converter::GetBytes(System::StringRef value, System::BytesRef buffer) {
    return GetBytes(value, System::Text::Encoding::UTF8(), buffer, 0);
}

int Utility::Converter::GetBytes(System::StringRef value, System::BytesRef buffer, int startIndex) {
    return GetBytes(value, System::Text::Encoding::UTF8(), buffer, startIndex);
}

int Utility::Converter::GetBytes(System::StringRef value, const System::Text::Encoding* encoding, System::BytesRef buffer) {
    return GetBytes(value, encoding, buffer, 0);
}

// The buffer and start index are not checked here but go to the encoding as they are.
int Utility::Converter::GetBytes(System::StringRef value, const System::Text::Encoding* encoding, System::BytesRef buffer,
                                 int startIndex) {
    CheckText(value, encoding);
    return encoding->GetBytes(value.View(), buffer, startIndex);
}

std::string Utility::Converter::GetString(System::ConstBytesRef value) {
    return GetString(value, System::Text::Encoding::UTF8());
}

std::string Utility::Converter::GetString(System::ConstBytesRef value, const System::Text::Encoding* encoding) {
    CheckBytes(value, encoding);
    return encoding->GetString(value);
}

std::string Utility::Converter::GetString(System::ConstBytesRef value, int startIndex, int length) {
    return GetString(value, startIndex, length, System::Text::Encoding::UTF8());
}

// Checks the value and the encoding for null; startIndex and length are left to the encoding.
std::string Utility::Converter::GetString(System::ConstBytesRef value, int startIndex, int length,
                                          const System::Text::Encoding* encoding) {
    CheckBytes(value, encoding);
    return encoding->GetString(value, startIndex, length);
}

// Dividing pixels by DPI gives inches: 192 pixels at 96 DPI are 2 inches, scaled by
// InchesToCentimeters. Throws if no usable DPI is set, even for 0 pixels.
float Utility::Converter::GetCentimetersFromPixels(float pixels) {
    float dpi = Dpi();
    return InchesToCentimeters * pixels / dpi;
}

// The reverse path: centimetres become inches through CentimetersToInches, then pixels by
// multiplying with the DPI.
float Utility::Converter::GetPixelsFromCentimeters(float centimeters) {
    float dpi = Dpi();
    return CentimetersToInches * centimeters * dpi;
}

// 144 pixels at 96 DPI give 1.5 inches.
float Utility::Converter::GetInchesFromPixels(float pixels) { return pixels / Dpi(); }

// 1.5 inches at 96 DPI give 144 pixels; the result is not rounded to whole pixels.
float Utility::Converter::GetPixelsFromInches(float inches) { return Dpi() * inches; }

} // namespace ModuleRuntime
