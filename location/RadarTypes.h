/*
 * Defines the records that carry a verification answer and the interface a platform implements to
 * produce one. A request goes in through IRadarPlatformAdapter and comes back either through a
 * callback or as a pool task holding a RadarResult, which pairs a status with optional data. The
 * describe macros list the members that reflection can see, so a field left out of its list stays
 * invisible to code that walks the records that way.
 */
#pragma once
// The location-verification wrapper's records, status codes and the adapter interface that
// each platform implements.

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

#include "engine/Object.h"
#include "engine/Resources.h"
#include "runtime/PoolTask.h"

namespace RadarSDK {

// Same names and order as the SDK's own status list: the Android adapter decodes by both.
enum class RadarStatus : std::int32_t {
    // Zero is also what a value-initialised RadarResult holds, so such a pair reads as SUCCESS
    // with no data. Check the optional as well as the status.
    SUCCESS = 0,
    ERROR_PUBLISHABLE_KEY = 1,
    ERROR_PERMISSIONS = 2,
    ERROR_LOCATION = 3,
    ERROR_BLUETOOTH = 4,
    ERROR_NETWORK = 5,
    ERROR_BAD_REQUEST = 6,
    ERROR_UNAUTHORIZED = 7,
    ERROR_PAYMENT_REQUIRED = 8,
    ERROR_FORBIDDEN = 9,
    ERROR_NOT_FOUND = 10,
    ERROR_RATE_LIMIT = 11,
    ERROR_SERVER = 12,
    ERROR_UNKNOWN = 13,
};
// A new status has to be added to this list as well as to the enum, or reflection will not find
// its name.
BOOST_DESCRIBE_ENUM(RadarStatus, SUCCESS, ERROR_PUBLISHABLE_KEY, ERROR_PERMISSIONS, ERROR_LOCATION, ERROR_BLUETOOTH,
                    ERROR_NETWORK, ERROR_BAD_REQUEST, ERROR_UNAUTHORIZED, ERROR_PAYMENT_REQUIRED, ERROR_FORBIDDEN,
                    ERROR_NOT_FOUND, ERROR_RATE_LIMIT, ERROR_SERVER, ERROR_UNKNOWN)

enum class LogType { Log = 0, Warning = 1, Error = 2, Attention = 3 };
BOOST_DESCRIBE_ENUM(LogType, Log, Warning, Error, Attention)

class ClientSettings {
public:
    // explicit keeps a bare bool from turning silently into a ClientSettings argument.
    explicit ClientSettings(bool fraud) : Fraud(fraud) {}
    bool Fraud;
};

// The manager's GetLocationTask takes a record with empty coordinates as a failed request.
struct Location {
    std::string type;
    // [longitude, latitude]
    std::vector<double> coordinates;

    double longitude() const {
        // Longitude comes first in the list. With {-73.9, 40.7} this gives -73.9 and latitude()
        // gives 40.7; with an empty list both give NaN instead of reading out of range.
        return coordinates.size() >= 1 ? coordinates[0] : std::numeric_limits<double>::quiet_NaN();
    }
    double latitude() const {
        return coordinates.size() >= 2 ? coordinates[1] : std::numeric_limits<double>::quiet_NaN();
    }
    // Infinities fail the range test.
    static bool IsValidLocation(double latitude, double longitude) {
        // Latitude is the first argument here, the reverse of the order in coordinates. Both
        // bounds are inclusive: (90, -180) passes and (90.5, 0) fails. Swapped arguments are
        // caught only when the longitude lies outside 90 degrees either way: (120, 40) fails, but
        // (-73.9, 40.7) passes.
        return !std::isnan(latitude) && !std::isnan(longitude) && latitude >= -90 && latitude <= 90 &&
               longitude >= -180 && longitude <= 180;
    }
};
// longitude and latitude are computed from coordinates, so only the two stored members are listed.
BOOST_DESCRIBE_STRUCT(Location, (), (type, coordinates))

struct Region {
    // Reflection knows a member by its C++ name, underscore included, so renaming one changes the
    // name a reader or writer of the record sees.
    std::string _id;
    std::string name;
    std::string code;
    std::string type;
    std::string flag;
    bool allowed = false;
    bool passed = false;
    bool inExclusionZone = false;
    bool inBufferZone = false;
    double distanceToBorder = 0;
};
BOOST_DESCRIBE_STRUCT(Region, (), (_id, name, code, type, flag, allowed, passed, inExclusionZone, inBufferZone,
                                   distanceToBorder))

struct Fraud {
    // Every flag starts false, so a record that was never filled in does not count as passed.
    bool passed = false;
    bool bypassed = false;
    bool verified = false;
    bool proxy = false;
    bool mocked = false;
    bool compromised = false;
    bool jumped = false;
    bool sharing = false;
    bool inaccurate = false;
    bool blocked = false;
};
BOOST_DESCRIBE_STRUCT(Fraud, (), (passed, bypassed, verified, proxy, mocked, compromised, jumped, sharing, inaccurate,
                                  blocked))

struct User {
    std::string _id;
    std::string userId;
    std::string deviceId;
    RadarSDK::Location location;
    bool stopped = false;
    bool foreground = false;
    // Held by value, so a user without a known country has a Region with empty strings, not a null
    // to test for.
    Region country;
    Region state;
    std::string source;
    bool debug = false;
    RadarSDK::Fraud fraud;
};
BOOST_DESCRIBE_STRUCT(User, (), (_id, userId, deviceId, location, stopped, foreground, country, state, source, debug,
                                 fraud))

// Only `user` and `passed` are serialised fields; the rest is set in code.
struct VerifiedLocationData {
    User user;
    bool passed = false;

    // The type is qualified because this accessor has the same name and hides the record inside
    // the struct. The reference lasts only as long as this object, and its content changes with
    // SetLocation.
    const std::optional<RadarSDK::Location>& Location() const noexcept { return _location; }
    void SetLocation(std::optional<RadarSDK::Location> value) { _location = std::move(value); }
    const std::vector<std::string>& events() const noexcept { return _events; }
    void Setevents(std::vector<std::string> value) { _events = std::move(value); }
    const std::string& token() const noexcept { return _token; }
    void Settoken(std::string value) { _token = std::move(value); }
    std::int32_t expiresIn() const noexcept { return _expiresIn; }
    void SetexpiresIn(std::int32_t value) { _expiresIn = value; }

private:
    // Separate from user.location: filling the described fields does not set this one, and it
    // stays empty until SetLocation is called.
    std::optional<RadarSDK::Location> _location;
    std::vector<std::string> _events;
    std::string _token;
    std::int32_t _expiresIn = 0;
};
BOOST_DESCRIBE_STRUCT(VerifiedLocationData, (), (user, passed))

// A verification result: the status and, when there is any, the data.
using RadarResult = std::pair<RadarStatus, std::optional<VerifiedLocationData>>;

class RadarVerifiedLocationToken {
public:
    bool Passed() const noexcept { return _passed; }
    void SetPassed(bool value) { _passed = value; }
    const std::string& Token() const noexcept { return _token; }
    void SetToken(std::string value) { _token = std::move(value); }
    // Milliseconds since 1970-01-01 UTC.
    std::int64_t ExpiresAt() const noexcept { return _expiresAt; }
    void SetExpiresAt(std::int64_t value) { _expiresAt = value; }
    // Seconds.
    std::int64_t ExpiresIn() const noexcept { return _expiresIn; }
    // The two expiry values are stored independently; setting one does not recompute the other.
    void SetExpiresIn(std::int64_t value) { _expiresIn = value; }

    std::string ToString() const;

private:
    bool _passed = false;
    std::string _token;
    // Needs 64 bits: a present-day time such as 1,700,000,000,000 ms is far beyond the 32-bit
    // limit of 2,147,483,647.
    std::int64_t _expiresAt = 0;
    std::int64_t _expiresIn = 0;
};

class MetadataContainer : public Engine::ScriptableObject {
public:
    std::int32_t someNumber = 0;
    MR_SETTINGS_FIELDS(MetadataContainer, someNumber)
};

using TokenCallback = std::function<void(const RadarVerifiedLocationToken&)>;
using LocationCallback = std::function<void(const Location&)>;

class IRadarPlatformAdapter {
public:
    // Virtual, so that deleting an adapter through this interface runs the platform class's
    // destructor.
    virtual ~IRadarPlatformAdapter() = default;
    virtual void Initialize(const std::string& publishableKey) = 0;
    virtual void SetUserID(const std::string& userId) = 0;
    // The optional lets an adapter tell "no user id" apart from an id that is an empty string.
    virtual std::optional<std::string> GetUserID() = 0;
    virtual void SetMetadata(Engine::Ref<MetadataContainer> metadata) = 0;
    virtual void SetVerifiedReceiver(TokenCallback callback) = 0;
    virtual void GetLocation(LocationCallback callback) = 0;
    virtual System::Threading::Tasks::PoolTask<RadarResult> GetVerifiedLocationTokenAsync() = 0;
    virtual System::Threading::Tasks::PoolTask<RadarResult> TrackVerifiedAsync(bool beacons) = 0;
    virtual System::Threading::Tasks::PoolTask<RadarResult> StartTrackingVerifiedAsync(int interval, bool beacons) = 0;
    // Stopping also yields a RadarResult, so the four task methods can be handled by the same
    // code.
    virtual System::Threading::Tasks::PoolTask<RadarResult> StopTrackingAsync() = 0;
};

namespace Utils {
// The engine's JSON utility into a fresh record: only `user` and `passed` are read.
VerifiedLocationData GetTrackDataFromJson(std::string_view jsonText);
// Case ignored; an unknown name raises the enumeration parser's error.
RadarStatus StatusStringToEnum(std::string_view name);
} // namespace Utils

} // namespace RadarSDK
