/*
 * Formats a token record as text, and turns JSON into location data and a status name into its
 * enum value; parser errors go straight to the caller.
 */
#include "engine/EngineJson.h"
#include "location/RadarTypes.h"
#include "runtime/Enum.h"
#include "runtime/Format.h"

namespace RadarSDK {

// The text contains the whole token, so handle it like the token itself.
std::string RadarVerifiedLocationToken::ToString() const {
    return System::String::Format("Token: {0}, Passed: {1}, ExpiresAt: {2}, ExpiresIn: {3}", _token, _passed,
                                  _expiresAt, _expiresIn);
}

namespace Utils {

VerifiedLocationData GetTrackDataFromJson(std::string_view jsonText) {
    return Engine::EngineJson::FromJson<VerifiedLocationData>(jsonText);
}

RadarStatus StatusStringToEnum(std::string_view name) { return System::Enum::Parse<RadarStatus>(name, true); }

} // namespace Utils
} // namespace RadarSDK
