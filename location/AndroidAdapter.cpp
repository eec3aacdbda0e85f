/*
 * Turns adapter calls into calls on the vendor's Java object and Java answers back into C++
 * values. Initialize comes first, since it fetches the Java singleton; until it has succeeded,
 * calls that need the singleton throw, while GetLocation logs and returns. Requests with an answer
 * hand the SDK a proxy: when Java calls it, Invoke picks the arguments by position, converts them,
 * and runs a stored callback or completes the task source whose task the caller already holds.
 */
#include "location/AndroidAdapter.h"

#include "engine/EngineJson.h"
#include "location/LogManager.h"
#include "location/Radar.h"
#include "runtime/Enum.h"
#include "runtime/Exception.h"

namespace RadarSDK::Android {

using Engine::Java::JavaClass;
using Engine::Java::JavaObject;
using Engine::Java::JavaValue;
using System::Threading::Tasks::PoolTask;
using System::Threading::Tasks::PoolTaskCompletionSource;

namespace {
// An index past the end and a value of another kind, such as a number, both give null, so the
// Invoke methods need one null test for absent and mistyped arguments alike.
std::shared_ptr<JavaObject> ObjectArg(const std::vector<JavaValue>& args, std::size_t index) {
    if (index >= args.size()) return nullptr;
    if (auto* o = std::get_if<std::shared_ptr<JavaObject>>(&args[index])) return *o;
    return nullptr;
}

// By the constant's name; a name we do not have is an unknown error, not a hang.
RadarStatus StatusFromName(const std::shared_ptr<JavaObject>& status) {
    if (!status) return RadarStatus::ERROR_UNKNOWN;
    // Both the call into Java and the conversion of the name may throw. Catching that here lets
    // AndroidTrackVerifiedHandler go on and complete its task, as it calls this outside its own
    // try block.
    try {
        auto value = Utils::StatusStringToEnum(status->Call<std::string>("name"));
        return System::Enum::IsDefined(value) ? value : RadarStatus::ERROR_UNKNOWN;
    } catch (const std::exception&) {
        return RadarStatus::ERROR_UNKNOWN;
    }
}

// Converts by position instead of by name, so the C++ constants have to stand in the same order as
// the Java ones. ERROR_UNKNOWN is the upper bound: -1 and anything above its value come back as
// ERROR_UNKNOWN. A failing Java call is not caught here but in the calling Invoke.
RadarStatus StatusFromOrdinal(const std::shared_ptr<JavaObject>& status) {
    if (!status) return RadarStatus::ERROR_UNKNOWN;
    auto ordinal = status->Call<std::int32_t>("ordinal");
    if (ordinal < 0 || ordinal > static_cast<std::int32_t>(RadarStatus::ERROR_UNKNOWN)) return RadarStatus::ERROR_UNKNOWN;
    return static_cast<RadarStatus>(ordinal);
}
} // namespace

// Copies the pointer under the lock, so the caller goes on with its own reference and makes its
// Java call after the lock is released.
std::shared_ptr<JavaObject> AndroidAdapter::Radar() const {
    std::lock_guard lock(_mutex);
    if (!_radar) throw System::NullReferenceException();
    return _radar;
}

// Stores the Java object only after the SDK's own initialize call has returned. If a step throws,
// or the key is empty, _radar keeps its former value and other threads never see an object whose
// start is still under way.
void AndroidAdapter::Initialize(const std::string& publishableKey) {
    if (publishableKey.empty()) {
        LogManager::Write("Publishable key is missing. Initialization failed.", LogType::Error);
        return;
    }
    auto context = Engine::Java::CurrentActivity()->Call<std::shared_ptr<JavaObject>>("getApplicationContext");
    std::shared_ptr<JavaObject> radar;
    {
        JavaClass radarClass(RadarClass);
        // A Kotlin object keeps its single instance in the static field INSTANCE.
        radar = radarClass.GetStatic<std::shared_ptr<JavaObject>>("INSTANCE");
    }
    if (!radar) throw System::NullReferenceException();
    std::shared_ptr<JavaObject> google;
    {
        // The dollar sign is the JVM's separator for a nested class. GOOGLE is read as a static
        // field, which is how Java exposes enum constants.
        JavaClass provider("io.radar.sdk.Radar$RadarLocationServicesProvider");
        google = provider.GetStatic<std::shared_ptr<JavaObject>>("GOOGLE");
    }
    auto settings = RadarSDK::Radar::Settings();
    // Missing settings count as fraud detection switched off.
    const bool fraud = settings && settings->Fraud;
    // Arguments are matched by position, so the null has to stay to keep google and fraud in their
    // places.
    radar->CallStatic("initialize", context, publishableKey, nullptr, google, fraud);
    std::lock_guard lock(_mutex);
    _radar = std::move(radar);
}

void AndroidAdapter::SetUserID(const std::string& userId) {
    if (userId.empty()) {
        LogManager::Write("User ID is null or empty. Skipping SetUserID.", LogType::Warning);
        return;
    }
    Radar()->CallStatic("setUserId", userId);
}

// An empty ID is folded into nullopt, which leaves callers a single test for "no user".
std::optional<std::string> AndroidAdapter::GetUserID() {
    auto id = Radar()->CallStatic<std::optional<std::string>>("getUserId");
    if (!id || id->empty()) {
        LogManager::Write("User ID not set or unavailable.", LogType::Warning);
        return std::nullopt;
    }
    return id;
}

void AndroidAdapter::SetMetadata(Engine::Ref<MetadataContainer> metadata) {
    // A missing object has no JSON: the empty text, which the Java side refuses.
    std::string json = metadata ? Engine::EngineJson::ToJson(*metadata) : std::string();
    // Fetched before the Java object is built, so an adapter without a successful Initialize
    // throws here and creates nothing on the Java side.
    auto radar = Radar();
    auto object = JavaObject::New("org.json.JSONObject", json);
    radar->CallStatic("setMetadata", object);
}

// Reads _radar itself instead of calling Radar(), because a missing SDK is logged here and not
// thrown. The callback is then dropped without being called.
void AndroidAdapter::GetLocation(LocationCallback callback) {
    std::shared_ptr<JavaObject> radar;
    {
        std::lock_guard lock(_mutex);
        radar = _radar;
    }
    if (!radar) {
        LogManager::Write("Radar SDK is not initialized", LogType::Error);
        return;
    }
    radar->CallStatic("getLocation", std::make_shared<RadarLocationCallbackProxy>(std::move(callback)));
}

PoolTask<RadarResult> AndroidAdapter::TrackVerifiedAsync(bool beacons) {
    auto radar = Radar();
    auto handler = std::make_shared<AndroidTrackVerifiedHandler>();
    // Taken before the Java call: the answer may arrive on another thread before trackVerified
    // returns, and the task is tied to the handler's source either way.
    auto task = handler->CompletionTask();
    radar->CallStatic("trackVerified", beacons, handler);
    return task;
}

PoolTask<RadarResult> AndroidAdapter::StartTrackingVerifiedAsync(int interval, bool beacons) {
    Radar()->CallStatic("startTrackingVerified", interval, beacons);
    // The SDK takes no callback here: nothing ever completes it.
    return PoolTaskCompletionSource<RadarResult>().Task();
}

// The task is complete when returned. SUCCESS means that the call into Java came back, not that
// the SDK reported anything.
PoolTask<RadarResult> AndroidAdapter::StopTrackingAsync() {
    Radar()->CallStatic("stopTracking");
    return PoolTask<>::FromResult(RadarResult{RadarStatus::SUCCESS, std::nullopt});
}

PoolTask<RadarResult> AndroidAdapter::GetVerifiedLocationTokenAsync() {
    auto radar = Radar();
    PoolTaskCompletionSource<RadarResult> source;
    // The lambda holds its own copy of source, which lives on in the proxy after this function
    // returns; completing the copy completes the task handed out below.
    auto proxy = std::make_shared<RadarVerifiedLocationCallbackProxy>(
        [source](RadarStatus status, std::optional<VerifiedLocationData> data) mutable {
            source.TrySetResult(RadarResult{status, std::move(data)});
        });
    radar->CallStatic("getVerifiedLocationToken", proxy);
    return source.Task();
}

// Two layers are needed: the listener proxy carries the C++ callback, and the Java receiver object
// built around it is what the SDK is given.
void AndroidAdapter::SetVerifiedReceiver(TokenCallback callback) {
    auto radar = Radar();
    auto listener = std::make_shared<CustomVerifiedReceiverCallback>(std::move(callback));
    auto receiver = JavaObject::New("io.radar.sdk.CustomVerifiedReceiver", listener);
    radar->CallStatic("setVerifiedReceiver", receiver);
}

// ---- proxies ----

RadarLocationCallbackProxy::RadarLocationCallbackProxy(LocationCallback callback)
    : JavaProxy("io.radar.sdk.Radar$RadarLocationCallback"), _callback(std::move(callback)) {}

// Reads argument 1 only. Without a location the callback is not run, so its caller hears nothing
// beyond the log line.
JavaValue RadarLocationCallbackProxy::Invoke(const std::string& method, std::vector<JavaValue> args) {
    if (method != "onComplete") return {};
    auto location = ObjectArg(args, 1);
    if (!location) {
        LogManager::Write("Location is null", LogType::Error);
        return {};
    }
    const double latitude = location->Call<double>("getLatitude");
    const double longitude = location->Call<double>("getLongitude");
    // Longitude goes first, as in a GeoJSON point: latitude 40.7 and longitude -74.0 become
    // {-74.0, 40.7}.
    if (_callback) _callback(Location{"Point", {longitude, latitude}});
    return {};
}

RadarVerifiedLocationCallbackProxy::RadarVerifiedLocationCallbackProxy(Callback callback)
    : JavaProxy("io.radar.sdk.Radar$RadarTrackVerifiedCallback"), _callback(std::move(callback)) {}

// Each onComplete reaches the callback, whatever the arguments hold. A null token keeps the
// reported status, so SUCCESS without data is a possible answer.
JavaValue RadarVerifiedLocationCallbackProxy::Invoke(const std::string& method, std::vector<JavaValue> args) {
    if (method != "onComplete") return {};
    RadarStatus status = RadarStatus::ERROR_UNKNOWN;
    std::optional<VerifiedLocationData> data;
    try {
        status = StatusFromOrdinal(ObjectArg(args, 0));
        if (auto token = ObjectArg(args, 1)) {
            // Filled apart and moved into data only when all three reads have worked, so a
            // half-read token is never passed on.
            VerifiedLocationData d;
            d.passed = token->Call<bool>("getPassed");
            d.Settoken(token->Call<std::string>("getToken"));
            d.SetexpiresIn(token->Call<std::int32_t>("getExpiresIn"));
            data = std::move(d);
        } else {
            LogManager::Write("Received a null token from the Radar SDK", LogType::Warning);
        }
    } catch (const std::exception&) {
        // An answer we cannot read still ends the request.
        status = RadarStatus::ERROR_UNKNOWN;
        data.reset();
    }
    // Outside the try block, so an exception thrown by the callback is not taken for an unreadable
    // answer.
    if (_callback) _callback(status, std::move(data));
    return {};
}

AndroidTrackVerifiedHandler::AndroidTrackVerifiedHandler() : JavaProxy("io.radar.sdk.Radar$RadarTrackVerifiedCallback") {}

JavaValue AndroidTrackVerifiedHandler::Invoke(const std::string& method, std::vector<JavaValue> args) {
    if (method != "onComplete") return {};
    const RadarStatus status = StatusFromName(ObjectArg(args, 0));
    auto results = ObjectArg(args, 1);
    // A failed status is passed on without reading the results. SUCCESS with null results stays
    // SUCCESS, with no data attached.
    if (!results || status != RadarStatus::SUCCESS) {
        _source.TrySetResult(RadarResult{status, std::nullopt});
        return {};
    }
    std::optional<RadarResult> result;
    try {
        auto json = results->Call<std::shared_ptr<JavaObject>>("toJson");
        if (!json) throw System::NullReferenceException();
        auto text = json->Call<std::string>("toString");
        result = RadarResult{RadarStatus::SUCCESS, Utils::GetTrackDataFromJson(text)};
    } catch (const std::exception&) {
        // Unreadable results end the request at once instead of waiting for the time-out.
        result = RadarResult{RadarStatus::ERROR_UNKNOWN, std::nullopt};
    }
    _source.TrySetResult(std::move(*result));
    return {};
}

CustomVerifiedReceiverCallback::CustomVerifiedReceiverCallback(TokenCallback callback)
    : JavaProxy("io.radar.sdk.CustomVerifiedReceiver$OnTokenUpdatedListener"), _callback(std::move(callback)) {}

// Runs for each token update, with the token in argument 1; an update without one is skipped
// silently.
JavaValue CustomVerifiedReceiverCallback::Invoke(const std::string& method, std::vector<JavaValue> args) {
    if (method != "onTokenUpdated") return {};
    auto token = ObjectArg(args, 1);
    if (!token) return {};
    RadarVerifiedLocationToken update;
    {
        auto expiresAt = token->Call<std::shared_ptr<JavaObject>>("getExpiresAt");
        // A missing expiry date becomes 0, and the rest of the token is still delivered.
        update.SetExpiresAt(expiresAt ? expiresAt->Call<std::int64_t>("getTime") : 0);
    }
    update.SetExpiresIn(token->Call<std::int32_t>("getExpiresIn"));
    update.SetPassed(token->Call<bool>("getPassed"));
    update.SetToken(token->Call<std::string>("getToken"));
    if (_callback) _callback(update);
    return {};
}

} // namespace RadarSDK::Android
