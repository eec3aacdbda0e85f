/*
 * Drives the location facade from a scene, through a component with buttons, lamps and labels and
 * through a smaller one that only logs. In the first, an operation starts its lamp, stopwatch and
 * dot animations, awaits the facade, checks that the component still exists and then shows the
 * outcome. Pool tasks are bridged to main-thread tasks before labels are touched, while SDK
 * callbacks use a queue or a shared text line that Update reads each frame. Start initialises the
 * SDK before it registers the token receiver, because the facade refuses a receiver until then.
 */
#include "location/RadarExample.h"

#include "diagnostics/DebugTool/JsonFormatter.h"
#include "engine/Application.h"
#include "engine/BuildInfo.h"
#include "engine/Debug.h"
#include "engine/EngineJson.h"
#include "engine/Java.h"
#include "location/LogManager.h"
#include "location/Radar.h"
#include "runtime/Enum.h"
#include "runtime/Format.h"
#include "runtime/PoolTask.h"
#include "runtime/Text.h"

namespace RadarSDKBridge {

using RadarSDK::LogManager;
using RadarSDK::LogType;
using RadarSDK::Radar;
using RadarSDK::RadarResult;
using RadarSDK::RadarStatus;
using System::String;
using System::Threading::Tasks::PoolTask;
using System::Threading::Tasks::Task;
using System::Threading::Tasks::TaskCompletionSource;

namespace {
// A pool task's outcome, seen on the main thread at the next Update.
template <class T>
Task<T> OnMainThread(PoolTask<T> task) {
    // The continuation holds a copy of this source and the returned task comes from it too, so
    // completing the copy completes the task.
    TaskCompletionSource<T> source;
    (void)task.ContinueWith([source, task](auto) mutable {
        // The pool task has already ended here, so Wait and Result do not block; they return the
        // value or rethrow the failure. The catch passes that failure on, as otherwise the awaiter
        // would never resume.
        try {
            if constexpr (std::is_void_v<T>) {
                task.Wait();
                source.TrySetResult();
            } else {
                source.TrySetResult(task.Result());
            }
        } catch (...) {
            source.TrySetException(std::current_exception());
        }
    });
    return source.Task();
}

} // namespace

// Carries only the end of a task or its failure. A caller that needs the value keeps its own typed
// handle, as RadarUsageExample::GetVerifiedLocationTokenAsync does.
Task<void> OnMainThreadVoid(PoolTask<> task) { return OnMainThread<void>(std::move(task)); }

namespace {
std::string StatusName(RadarStatus status) { return System::Enum::ToString(status); }

std::string PrettyJson(const RadarSDK::VerifiedLocationData& data, const std::vector<Engine::Color>& colors) {
    return ModuleRuntime::DebugTool::JsonFormatter::FormatJson(Engine::EngineJson::ToJson(data), colors);
}

// Steps the label every quarter second and ends by itself once something else is written there.
// Starting from "...", it shows "." at 0.25 s, ".." at 0.5 s, "..." at 0.75 s and then "." again.
// After "Status: Success" is written, the first character is S, so the next step ends without
// overwriting it.
Engine::IEnumerator Dots(Engine::Ref<Engine::Text> label) {
    static const char* const frames[] = {".", "..", "..."};
    int next = 0;
    for (;;) {
        co_yield Engine::WaitForSeconds(0.25f);
        // Tested after each wait, since the label may have been destroyed or rewritten in the
        // meantime.
        if (!label) co_return;
        const auto& text = label->text();
        if (!text || text->empty() || (*text)[0] != '.') co_return;
        label->SetText(std::string(frames[next]));
        next = (next + 1) % 3;
    }
}
} // namespace

int RadarExample::callbacksTotal() const {
    std::lock_guard lock(_tokenLine->mutex);
    return _tokenLine->callbacksTotal;
}

// A label that is not assigned is skipped, so a scene may leave some out; SetColor treats lamps
// the same way.
void RadarExample::SetText(const Engine::Ref<Engine::Text>& label, std::string text) {
    if (label) label->SetText(std::move(text));
}

void RadarExample::SetColor(const Engine::Ref<Engine::Image>& lamp, const Engine::Color& color) {
    if (lamp) lamp->SetColor(color);
}

void RadarExample::Awake() { _instance = this; }

void RadarExample::OnDestroy() {
    RadarExample* self = this;
    // Clears the pointer only if it still names this component. If A wakes, then B, destroying A
    // leaves B in place.
    _instance.compare_exchange_strong(self, nullptr);
}

void RadarExample::Start() {
    if (requestBluetoothPermissions) RequestBluetoothPermissions();
    // Each listener holds this reference and tests it on the click, so a button that outlives the
    // component does nothing.
    Engine::Ref<RadarExample> self(this);
    auto bind = [](const Engine::Ref<Engine::UI::Button>& button, std::function<void()> call) {
        if (button) button->onClick().AddListener(std::move(call));
    };
    bind(_setUserIdButton, [self] { if (self) self->SetUserIdButtonHandler(); });
    bind(_verifyTrackButton, [self] { if (self) (void)self->TrackVerified(); });
    bind(_startTrackingButton, [self] { if (self) (void)self->StartTrackingVerified(); });
    bind(_stopTrackingButton, [self] { if (self) (void)self->StopTracking(); });
    bind(_setMetadataButton, [self] { if (self) self->SetMetadata(); });
    bind(_getVerifiedLocationTokenButton, [self] { if (self) (void)self->GetVerifiedLocationToken(); });
    bind(_getLocationButton, [self] { if (self) (void)self->GetLocation(); });
    RadarSDKManager::Initialize();
    // The SDK may push after this component is gone: the line it writes is shared.
    Radar::SetVerifiedReceiver([line = _tokenLine](const RadarSDK::RadarVerifiedLocationToken& token) {
        NoteToken(*line, token.Token());
    });
    LogManager::Write("RadarInitializeExample Completed", LogType::Log);
}

// The component's queue is drained first, then the facade's. An action that queues another on the
// component during the first drain sees it run in the same frame; one queued from the facade's
// drain waits for the next Update.
void RadarExample::Update() {
    {
        std::lock_guard lock(_actionsMutex);
        while (!_actions.empty()) {
            auto action = std::move(_actions.front());
            _actions.pop_front();
            if (action) action();
        }
    }
    Radar::DrainMainThreadActions();
    {
        std::lock_guard lock(_tokenLine->mutex);
        // The text is copied under the lock and shown after it, so a token arriving on another
        // thread does not wait for label work.
        _onTokenUpdatedTempText = _tokenLine->text;
    }
    SetText(_onTokenUpdatedText, _onTokenUpdatedTempText);
}

// Resets the listed lamps to red and previews the JSON layout and colours with a default record.
void RadarExample::OnValidate() {
    for (auto* lamp : {&_setUserIdImage, &_setMetadataImage, &_trackVerifiedImage, &_startTrackingImage,
                       &_stopTrackingImage, &_getVerifiedLocationTokenImage})
        SetColor(*lamp, _redColor);
    SetText(_jsonText, PrettyJson(RadarSDK::VerifiedLocationData{}, _colors));
}

// Android shows the request and answers later through the activity, so Start goes on without
// knowing what the user chose.
void RadarExample::RequestBluetoothPermissions() {
    auto activity = Engine::Java::CurrentActivity();
    activity->Call("requestPermissions",
                   std::vector<std::string>{"android.permission.BLUETOOTH", "android.permission.BLUETOOTH_ADMIN",
                                            "android.permission.BLUETOOTH_CONNECT", "android.permission.BLUETOOTH_SCAN"},
                   1001);
}

void RadarExample::OnTokenUpdated(const std::string& token) { NoteToken(*_tokenLine, token); }

// Takes the line rather than the component, so it works after the component is gone. For a first
// token "abcdefgh" the text becomes "OnTokenUpdated Callback 1. Token: abcde..."; "abc" gives
// "abc...", as the dots are added in either case.
void RadarExample::NoteToken(TokenLine& line, const std::string& token) {
    // Five characters as C# counts them; a shorter token whole.
    const std::string shortened = System::Utf16::Length(token) > 5 ? System::Utf16::Substring(token, 0, 5) : token;
    {
        // Count and text change under one lock, so the number shown in the text matches
        // callbacksTotal.
        std::lock_guard lock(line.mutex);
        ++line.callbacksTotal;
        line.text = String::Format("OnTokenUpdated Callback {0}. Token: ", line.callbacksTotal) + shortened + "...";
    }
    LogManager::Write("OnTokenUpdated Callback. Token: " + shortened + "...", LogType::Log);
}

void RadarExample::DidUpdateToken(const std::string& token) {
    // The pointer is loaded once, so the null test and the call use the same value. With no
    // component awake, the token is dropped.
    if (auto* instance = _instance.load()) instance->OnTokenUpdated(token);
}

void RadarExample::EnqueueMainThreadAction(std::function<void()> action) {
    std::lock_guard lock(_actionsMutex);
    _actions.push_back(std::move(action));
}

void RadarExample::StartLoadingAnimation(Engine::Ref<Engine::Text> label, Engine::Coroutine& slot) {
    // Ends the slot's earlier animation first, so that two coroutines do not write to the same
    // label.
    StopLoadingAnimation(slot);
    // Must come before the coroutine starts: Dots gives up on text that does not begin with a dot,
    // such as the last result.
    SetText(label, "...");
    slot = StartCoroutine(Dots(label));
}

// The slot is emptied after the stop, so stopping twice, or before any start, does nothing.
void RadarExample::StopLoadingAnimation(Engine::Coroutine& slot) {
    if (slot) StopCoroutine(slot);
    slot = Engine::Coroutine();
}

// The stopwatch belongs to the returned operation, but the time and status labels and their
// animation slots are shared. When operations overlap, the later Begin restarts the dots and
// whichever ends first stops them.
RadarExample::Operation RadarExample::Begin(const Engine::Ref<Engine::Image>& lamp) {
    SetColor(lamp, _orangeColor);
    StartLoadingAnimation(_timeText, _timeRoutine);
    StartLoadingAnimation(_statusText, _statusRoutine);
    Operation op;
    op.watch.Start();
    return op;
}

// Stopping an animation leaves its last dots on the label. The time label gets its final text
// here, for example "Time taken: 1.235 seconds" for 1.23456 s; the status text is left to the
// operation.
void RadarExample::End(Operation& op, const char* completed) {
    op.watch.Stop();
    SetText(_timeText, String::Format("Time taken: {0:N3} seconds", op.watch.Elapsed().TotalSeconds()));
    StopLoadingAnimation(_timeRoutine);
    StopLoadingAnimation(_statusRoutine);
    LogManager::Write(completed, LogType::Log);
}

std::string RadarExample::SetUserId(std::string id) {
    auto op = Begin(_setUserIdImage);
    // The placeholder id is swapped before the extension is added, since an extended id would no
    // longer match it. With the extension on, "rider" becomes "rider_" followed by the platform
    // name.
    if (id == RadarSDKManager::TEMP_UNIQUE_USER_ID) id = RadarSDKManager::UserId();
    if (RadarSDKManager::AddUserIdExtension()) id += "_" + Engine::ToString(Engine::Application::platform());
    const bool ok = Radar::SetUserId(id);
    SetColor(_setUserIdImage, ok ? _greenColor : _redColor);
    SetText(_statusText, ok ? "Status: Success" : "Status: Failed");
    std::string shown;
    try {
        // The id is read back from the SDK instead of echoing the argument, so the label shows
        // what the adapter reports.
        shown = Radar::GetUserId().value_or(std::string());
    } catch (const std::exception&) {
        // Not initialised: nothing to show.
    }
    // A failed call keeps the previous id. TrackVerified looks at whether this field is empty to
    // decide if an id must be set first.
    if (ok) userId = shown;
    SetText(_userIdText, "UserId: " + shown);
    End(op, "SetUserId Completed");
    return shown;
}

void RadarExample::SetMetadata(Engine::Ref<RadarSDK::MetadataContainer> metadata) {
    auto op = Begin(_setMetadataImage);
    // A call without metadata, such as the button's, uses the manager's own. The handle is then
    // passed by copy, because it is needed again below for the label.
    if (!metadata) metadata = RadarSDKManager::Metadata();
    const bool ok = Radar::SetMetadata(metadata);
    SetColor(_setMetadataImage, ok ? _greenColor : _redColor);
    SetText(_statusText, ok ? "Status: Success" : "Status: Failed");
    SetText(_metadataText, metadata ? Engine::EngineJson::ToJson(*metadata) : std::string());
    End(op, "SetMetadata Completed");
}

Task<void> RadarExample::GetLocation() {
    Engine::Ref<RadarExample> self(this);
    auto op = Begin(_getLocationImage);
    TaskCompletionSource<std::optional<RadarSDK::Location>> source;
    Radar::GetLocation([self, source](const RadarSDK::Location& location) mutable {
        std::optional<RadarSDK::Location> result;
        // Empty coordinates stand for a failed fix, so latitude and longitude are read only after
        // this test.
        if (!location.coordinates.empty()) {
            LogManager::Write(String::Format("Location received: Latitude = {0}, Longitude = {1}", location.latitude(),
                                             location.longitude()),
                              LogType::Warning);
            result = location;
        } else {
            LogManager::Write("Failed to get location", LogType::Error);
        }
        // The callback may run on an SDK thread, so the source is completed from the component's
        // queue, which Update drains on the main thread.
        if (self) self->EnqueueMainThreadAction([source, result]() mutable { source.TrySetResult(result); });
    });
    auto task = source.Task();
    auto location = co_await task;
    // The component may have been destroyed during the await. The code below uses its members, so
    // this test has to come first; the other operations follow the same rule.
    if (!self) co_return;
    if (location) {
        LogManager::Write(String::Format("Successfully got location: Latitude = {0}, Longitude = {1}",
                                         location->latitude(), location->longitude()),
                          LogType::Warning);
        EnqueueMainThreadAction([self, location] {
            if (self) SetText(self->_locationText, String::Format("{0}, {1}", location->latitude(), location->longitude()));
        });
        SetColor(_getLocationImage, _greenColor);
    } else {
        LogManager::Write("Failed to retrieve location", LogType::Error);
        SetColor(_getLocationImage, _redColor);
    }
    End(op, "GetLocation Completed");
}

Task<void> RadarExample::TrackVerified() {
    Engine::Ref<RadarExample> self(this);
    SetText(_jsonText, "...");
    auto op = Begin(_trackVerifiedImage);
    // Runs to its end inside this operation: its time counts towards this stopwatch, and its own
    // End stops the dots and writes the time label before the track begins.
    if (userId.empty()) SetUserIdButtonHandler();
    auto pending = OnMainThread(Radar::TrackVerified());
    std::optional<RadarResult> result = co_await pending;
    if (!self) co_return;
    if (!result) {
        SetText(_statusText, "Timeout");
        SetColor(_trackVerifiedImage, _redColor);
    } else {
        // A track that ran out of time arrives here as ERROR_NETWORK without data, so the lamp
        // turns red and the JSON label keeps its "...". Status and data are both tested because
        // the data is optional.
        if (result->first == RadarStatus::SUCCESS && result->second) SetText(_jsonText, PrettyJson(*result->second, _colors));
        SetText(_statusText, String::Format("Status:{0}", StatusName(result->first)));
        SetColor(_trackVerifiedImage, result->first == RadarStatus::SUCCESS ? _greenColor : _redColor);
    }
    End(op, "TrackVerified Completed");
}

Task<void> RadarExample::StartTrackingVerified() {
    Engine::Ref<RadarExample> self(this);
    auto op = Begin(_startTrackingImage);
    // Replaces the dots, so the status animation ends at its next step; the dots in the time label
    // go on until End.
    SetText(_statusText, "Starting Tracking...");
    auto pending = OnMainThread(Radar::StartTrackingVerified(RadarSDKManager::TrackingInterval(), RadarSDKManager::UseBeacons()));
    // The facade's task ends in the same way after a start, a reported set-up error or a time-out,
    // so what follows marks the end of the call.
    co_await pending;
    if (!self) co_return;
    SetText(_statusText, "Started Tracking");
    SetColor(_startTrackingImage, _greenColor);
    End(op, "StartTrackingVerified Completed");
}

Task<void> RadarExample::StopTracking() {
    Engine::Ref<RadarExample> self(this);
    auto op = Begin(_stopTrackingImage);
    SetText(_statusText, "Stopping Tracking...");
    auto pending = OnMainThread(Radar::StopTracking());
    co_await pending;
    if (!self) co_return;
    SetText(_statusText, "Stopped Tracking");
    SetColor(_stopTrackingImage, _greenColor);
    End(op, "StopTracking Completed");
}

Task<void> RadarExample::GetVerifiedLocationToken() {
    Engine::Ref<RadarExample> self(this);
    auto op = Begin(_getVerifiedLocationTokenImage);
    std::optional<RadarResult> result;
    bool failed = false;
    auto pending = RadarSDKManager::GetVerifiedLocationTokenAsync();
    try {
        result = co_await pending;
    } catch (const std::exception&) {
        failed = true;  // the facade gave no task; it has reported why
    }
    if (!self) co_return;
    if (failed || !result) {
        LogManager::Write("Error retrieving token.", LogType::Error);
        SetColor(_getVerifiedLocationTokenImage, _redColor);
        // This path returns without End, so it stops both animations itself; otherwise the dots
        // would keep running.
        StopLoadingAnimation(_timeRoutine);
        StopLoadingAnimation(_statusRoutine);
        co_return;
    }
    if (result->first != RadarStatus::SUCCESS) {
        LogManager::Write("Failed to get the token. Status: " + StatusName(result->first), LogType::Error);
        SetColor(_getVerifiedLocationTokenImage, _redColor);
    } else {
        // The record's text is its type name: the token itself stays out of the log.
        LogManager::Write("Token received: RadarSDK.VerifiedLocationData", LogType::Log);
        // Success may come without data; the lamp still turns green and the JSON label is left as
        // it was.
        if (result->second) SetText(_jsonText, PrettyJson(*result->second, _colors));
        SetColor(_getVerifiedLocationTokenImage, _greenColor);
    }
    SetText(_statusText, String::Format("Status:{0}", StatusName(result->first)));
    End(op, "GetVerifiedLocationToken Completed");
}

} // namespace RadarSDKBridge

namespace RadarSDK {

using System::String;
using System::Threading::Tasks::Task;
using System::Threading::Tasks::TaskCompletionSource;

void RadarUsageExample::InitializeRadar() {
    // A development build uses the test key and any other build the live one, so test runs stay
    // off the live key.
    const std::string key = Engine::BuildInfo::isDevelopmentBuild() ? RadarSDKBridge::RadarSDKManager::TestPublishableKey()
                                                                    : RadarSDKBridge::RadarSDKManager::LivePublishableKey();
    Radar::Initialize(key, true);
}

Task<void> RadarUsageExample::StartTrackingVerifiedAsync() {
    auto pending = RadarSDKBridge::OnMainThreadVoid(
        Radar::StartTrackingVerified(RadarSDKBridge::RadarSDKManager::TrackingInterval(), RadarSDKBridge::RadarSDKManager::UseBeacons()));
    co_await pending;
}

Task<void> RadarUsageExample::StopTrackingAsync() {
    auto pending = RadarSDKBridge::OnMainThreadVoid(Radar::StopTracking());
    co_await pending;
}

namespace {
void ReportToken(const System::Threading::Tasks::PoolTask<RadarResult>& task) {
    // Expects a finished task. The status is tested first because Result would rethrow a failure.
    // A result without data is logged as an error whatever its status; one with data is logged
    // together with its status.
    if (task.Status() == System::Threading::Tasks::PoolTaskStatus::Succeeded && task.Result().second) {
        Engine::Debug::Log(String::Format("Verified Location Token received: Status = {0}",
                                          System::Enum::ToString(task.Result().first)));
    } else {
        Engine::Debug::LogError("Failed to retrieve verified location token.");
    }
}

// Checks once per frame and keeps its own handle to the task, so the report is made from the
// coroutine and not from the thread that finished the request.
Engine::IEnumerator PollToken(System::Threading::Tasks::PoolTask<RadarResult> task) {
    while (!task.IsCompleted()) co_yield nullptr;
    ReportToken(task);
}
} // namespace

void RadarUsageExample::GetVerifiedLocationToken() {
    auto task = Radar::GetVerifiedLocationToken();
    // An empty handle means the request did not start, so there is nothing to poll.
    if (!task) {
        Engine::Debug::LogError("Failed to retrieve verified location token.");
        return;
    }
    StartCoroutine(PollToken(std::move(task)));
}

Task<void> RadarUsageExample::GetVerifiedLocationTokenAsync() {
    auto task = Radar::GetVerifiedLocationToken();
    if (!task) {
        Engine::Debug::LogError("Failed to retrieve verified location token.");
        co_return;
    }
    // The void form is awaited only for its end. The typed handle stays here, so ReportToken can
    // read the result or see the failure, which is why the exception caught below needs no
    // handling.
    auto pending = RadarSDKBridge::OnMainThreadVoid(System::Threading::Tasks::PoolTask<>(task));
    try {
        co_await pending;
    } catch (const std::exception&) {
    }
    ReportToken(task);
}

// The source is completed directly in the callback, without a queue. A failed fix gives an empty
// optional, not an exception.
Task<std::optional<Location>> RadarUsageExample::GetLocation() {
    TaskCompletionSource<std::optional<Location>> source;
    Radar::GetLocation([source](const Location& location) mutable {
        if (!location.coordinates.empty()) {
            LogManager::Write(String::Format("Location received: Latitude = {0}, Longitude = {1}", location.latitude(),
                                             location.longitude()),
                              LogType::Warning);
            source.TrySetResult(std::optional<Location>(location));
        } else {
            LogManager::Write("Failed to get location", LogType::Error);
            source.TrySetResult(std::optional<Location>());
        }
    });
    return source.Task();
}

bool RadarUsageExample::SetUserId(const std::string& id) { return Radar::SetUserId(id); }
bool RadarUsageExample::SetMetadata(Engine::Ref<MetadataContainer> metadata) { return Radar::SetMetadata(std::move(metadata)); }
// The receiver is a static function and captures no component, so it can still be called after
// this one is destroyed.
void RadarUsageExample::SetVerifiedReceiver() { Radar::SetVerifiedReceiver(&RadarUsageExample::OnVerifiedLocationTokenReceived); }

void RadarUsageExample::OnVerifiedLocationTokenReceived(const RadarVerifiedLocationToken& token) {
    // The token text stays out of the log.
    Engine::Debug::Log(String::Format("Verified location token updated: Passed: {0}, ExpiresAt: {1}, ExpiresIn: {2}",
                                      token.Passed(), token.ExpiresAt(), token.ExpiresIn()));
}

} // namespace RadarSDK
