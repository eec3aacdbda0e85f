/*
 * Java objects are shared Obj records, and the adapter sees them only as numbered handles in one
 * map, through which lookups, releases and the live list go. Static SDK calls are logged, and
 * those that bring a callback are queued by kind. A test then calls the matching Answer method,
 * which takes the oldest waiting proxy, wraps the answer objects and invokes the proxy. The
 * request must therefore come before its answer, and setVerifiedReceiver before PushToken. One
 * mutex guards the map, log and queues, and it is free while a proxy runs, so callbacks may call
 * back into the fake.
 */
#pragma once
// A Java bridge backend that plays the vendor's SDK (io.radar.sdk.Radar and its receiver
// class), org.json.JSONObject (texts checked with nlohmann) and the current activity. It
// records the SDK's static calls, counts live handles, and sends scripted answers to the
// proxies from a thread of its own, as the SDK does.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Java.h"

namespace LocationTests {

using Engine::Java::BackendValue;
using Engine::Java::Handle;
using Engine::Java::JavaException;
using Engine::Java::JavaObject;
using Engine::Java::JavaProxy;
using Engine::Java::JavaValue;

// Has to be owned by a shared_ptr before an answer is scripted, because Adopt calls
// shared_from_this, which throws otherwise.
class FakeRadar : public Engine::Java::IJavaBackend, public std::enable_shared_from_this<FakeRadar> {
public:
    // One Java-side object; several handles may point at it.
    struct Obj {
        // Call chooses the methods an object has by this text, and tests compare it through
        // LiveKinds and the described arguments, so renaming a kind changes both.
        std::string kind;  // "RadarClass", "Radar", "ProviderClass", "GOOGLE", "Activity", "Context",
                           // "JSONObject", "Receiver", "Status", "Location", "Verification", "Date", "Results"
        std::string text;  // status name, JSON text, token
        std::int32_t number = 0;  // ordinal, expiresIn
        std::int64_t time = 0;
        double latitude = 0, longitude = 0;
        bool flag = false;
        // Empty makes toJson return Java null, which is not the same as sending no results object.
        std::optional<std::string> json;  // what toJson gives for results
        std::shared_ptr<JavaProxy> proxy;
    };
    struct Recorded {
        std::string method;
        // Filled in during the call, since a handle kept in raw may have been released by the time
        // a test reads it.
        std::vector<std::string> args;  // described: "null", "\"k\"", "true", "5", or the object's kind
        std::vector<BackendValue> raw;
    };

    // ---- IJavaBackend ----
    Handle FindClass(const std::string& name) override {
        // Unknown names give 0, which is never a real handle because NewHandle counts from 1.
        if (name == "io.radar.sdk.Radar") return NewHandle(_radarClass);
        if (name == "io.radar.sdk.Radar$RadarLocationServicesProvider") return NewHandle(_providerClass);
        return 0;
    }
    BackendValue GetStatic(Handle h, const std::string& field) override {
        auto obj = Get(h);
        // Compares the object behind the handle, not the handle's number, so each handle to the
        // class works alike.
        if (obj == _radarClass && field == "INSTANCE") return NewHandle(_radar);
        if (obj == _providerClass && field == "GOOGLE") return NewHandle(_google);
        throw JavaException("java.lang.NoSuchFieldError: " + field);
    }
    BackendValue CallStatic(Handle h, const std::string& method, const std::vector<BackendValue>& args) override {
        // Get takes the mutex itself, so it has to run before the lock below. The mutex is not
        // recursive, and the other order would deadlock.
        auto obj = Get(h);
        if (obj != _radar && obj != _radarClass) throw JavaException("java.lang.NoSuchMethodError: " + method);
        std::lock_guard lock(_mutex);
        Recorded call{method, {}, args};
        for (const auto& a : args) call.args.push_back(DescribeLocked(a));
        // Logged before the arguments are unpacked, so a call with a wrong argument type still
        // appears in the log even though std::get then throws.
        _calls.push_back(call);
        // The track callback is the second argument, after the boolean, while the other callbacks
        // come first. The receiver is kept as the object itself, so pushes still work once the
        // adapter has released its handle.
        if (method == "setUserId") _userId = std::get<std::string>(args.at(0));
        else if (method == "getUserId") return _userId ? BackendValue(*_userId) : BackendValue(std::monostate{});
        else if (method == "trackVerified") _trackHandlers.push_back(std::get<std::shared_ptr<JavaProxy>>(args.at(1)));
        else if (method == "getLocation") _locationProxies.push_back(std::get<std::shared_ptr<JavaProxy>>(args.at(0)));
        else if (method == "getVerifiedLocationToken") _tokenProxies.push_back(std::get<std::shared_ptr<JavaProxy>>(args.at(0)));
        else if (method == "setVerifiedReceiver") _receiver = _objects.at(std::get<Handle>(args.at(0)));
        else if (method == "setMetadata") _metadata = _objects.at(std::get<Handle>(args.at(0)))->text;
        // Methods without a branch, such as "initialize", are only recorded and return Java null,
        // as a void method would.
        return std::monostate{};
    }
    BackendValue Call(Handle h, const std::string& method, const std::vector<BackendValue>&) override {
        auto obj = Get(h);
        const auto& k = obj->kind;
        // Instance calls are not recorded. Those returning an object hand out a new handle each
        // time, which stays in LiveKinds until the caller releases it.
        if (k == "Activity" && method == "getApplicationContext") return NewHandle(Make("Context"));
        if (k == "Status" && method == "name") return obj->text;
        if (k == "Status" && method == "ordinal") return obj->number;
        if (k == "Location" && method == "getLatitude") return obj->latitude;
        if (k == "Location" && method == "getLongitude") return obj->longitude;
        if (k == "Verification" && method == "getPassed") return obj->flag;
        if (k == "Verification" && method == "getToken") return obj->text;
        if (k == "Verification" && method == "getExpiresIn") return obj->number;
        if (k == "Verification" && method == "getExpiresAt") return NewHandle(Make("Date", {}, 0, obj->time));
        if (k == "Date" && method == "getTime") return obj->time;
        if (k == "Results" && method == "toJson") {
            // Counted before the null check, so a toJson call that yields null counts as well.
            ++toJsonCalls;
            if (!obj->json) return std::monostate{};
            return NewHandle(Make("JSONObject", *obj->json));
        }
        if (k == "JSONObject" && method == "toString") return obj->text;
        throw JavaException("java.lang.NoSuchMethodError: " + k + "." + method);
    }
    BackendValue GetField(Handle, const std::string& field) override {
        throw JavaException("java.lang.NoSuchFieldError: " + field);
    }
    Handle New(const std::string& cls, const std::vector<BackendValue>& args) override {
        if (cls == "org.json.JSONObject") {
            const auto* text = args.size() == 1 ? std::get_if<std::string>(&args[0]) : nullptr;
            // accept comes first because parse would throw nlohmann's own exception type instead
            // of a JavaException. Valid JSON that is no object, such as "[]", is refused by the
            // last test.
            if (!text || !nlohmann::json::accept(*text) || !nlohmann::json::parse(*text).is_object())
                throw JavaException("org.json.JSONException: A JSONObject text must begin with '{'");
            return NewHandle(Make("JSONObject", *text));
        }
        if (cls == "io.radar.sdk.CustomVerifiedReceiver") {
            auto proxy = args.size() == 1 ? std::get_if<std::shared_ptr<JavaProxy>>(&args[0]) : nullptr;
            if (!proxy) throw JavaException("java.lang.NoSuchMethodError: CustomVerifiedReceiver.<init>");
            auto obj = Make("Receiver");
            obj->proxy = *proxy;
            return NewHandle(obj);
        }
        throw JavaException("java.lang.ClassNotFoundException: " + cls);
    }
    void Release(Handle h) override {
        std::lock_guard lock(_mutex);
        // A handle that is not in the map was released before or never issued. It is counted
        // rather than thrown, and tests check that the count is zero.
        if (_objects.erase(h) == 0) ++badReleases;
    }
    Handle CurrentActivity() override { return NewHandle(_activity); }

    // ---- what the tests read ----
    std::vector<Recorded> Calls() const {
        // Returns a copy made under the lock, so the caller can walk it while further calls are
        // being recorded.
        std::lock_guard lock(_mutex);
        return _calls;
    }
    std::vector<Recorded> CallsOf(const std::string& method) const {
        std::vector<Recorded> out;
        for (auto& c : Calls())
            if (c.method == method) out.push_back(c);
        return out;
    }
    std::vector<std::string> LiveKinds() const {
        std::lock_guard lock(_mutex);
        std::vector<std::string> out;
        // Lists one entry per handle in order of creation, so two handles to the singleton give
        // "Radar" twice.
        for (auto& [h, o] : _objects) out.push_back(o->kind);
        return out;
    }
    std::optional<std::string> Metadata() const {
        std::lock_guard lock(_mutex);
        return _metadata;
    }
    std::size_t PendingTracks() const {
        std::lock_guard lock(_mutex);
        return _trackHandlers.size();
    }

    // ---- scripted answers, each sent from a thread of the fake's own ----
    // status: the constant's name and ordinal; results: what toJson gives (none: null results).
    void AnswerTrack(std::string statusName, std::int32_t ordinal, std::optional<std::string> resultsJson,
                     bool nullResults = false) {
        // Taken before any object is made, so a missing request throws without leaving new handles
        // behind.
        auto proxy = Take(_trackHandlers);
        auto status = Adopt(Make("Status", std::move(statusName), ordinal));
        // Stays a null pointer when nullResults is set, and the proxy then receives null as its
        // second argument.
        std::shared_ptr<JavaObject> results;
        if (!nullResults) {
            auto obj = Make("Results");
            obj->json = std::move(resultsJson);
            results = Adopt(obj);
        }
        // Capturing by reference is sound because OnSdkThread joins before these locals go out of
        // scope.
        OnSdkThread([&] { proxy->Invoke("onComplete", {status, results}); });
    }
    void AnswerLocation(std::optional<std::pair<double, double>> latLon) {
        auto proxy = Take(_locationProxies);
        std::shared_ptr<JavaObject> location;
        if (latLon) {
            auto obj = Make("Location");
            obj->latitude = latLon->first;
            obj->longitude = latLon->second;
            location = Adopt(obj);
        }
        auto status = Adopt(Make("Status", "SUCCESS", 0));
        OnSdkThread([&] { proxy->Invoke("onComplete", {status, location, false}); });
    }
    void AnswerToken(std::int32_t ordinal, bool withToken, bool passed = true, std::string token = "tok",
                     std::int32_t expiresIn = 60) {
        auto proxy = Take(_tokenProxies);
        // The name is deliberately no status constant, so an answer can be understood only through
        // its ordinal.
        auto status = Adopt(Make("Status", "?", ordinal));
        std::shared_ptr<JavaObject> verification;
        if (withToken) verification = Adopt(MakeVerification(passed, std::move(token), expiresIn, 0));
        OnSdkThread([&] { proxy->Invoke("onComplete", {status, verification}); });
    }
    // A push through the receiver that setVerifiedReceiver was given.
    void PushToken(bool passed, std::string token, std::int32_t expiresIn, std::int64_t expiresAtMs) {
        std::shared_ptr<JavaProxy> listener;
        {
            // The lock covers only the copying of the listener. It must be gone before Adopt,
            // whose NewHandle locks the same mutex.
            std::lock_guard lock(_mutex);
            if (_receiver) listener = _receiver->proxy;
        }
        if (!listener) throw std::logic_error("no receiver installed");
        auto context = Adopt(Make("Context"));
        auto verification = Adopt(MakeVerification(passed, std::move(token), expiresIn, expiresAtMs));
        OnSdkThread([&] { listener->Invoke("onTokenUpdated", {context, verification}); });
    }

    // Atomic because the adapter may convert results or release handles on the fake's thread while
    // a test reads the counts on its own.
    std::atomic<int> toJsonCalls{0};
    std::atomic<int> badReleases{0};

private:
    static std::shared_ptr<Obj> Make(std::string kind, std::string text = {}, std::int32_t number = 0, std::int64_t time = 0) {
        auto obj = std::make_shared<Obj>();
        obj->kind = std::move(kind);
        obj->text = std::move(text);
        obj->number = number;
        obj->time = time;
        return obj;
    }
    static std::shared_ptr<Obj> MakeVerification(bool passed, std::string token, std::int32_t expiresIn, std::int64_t at) {
        auto obj = Make("Verification", std::move(token), expiresIn, at);
        obj->flag = passed;
        return obj;
    }
    template <class F>
    static void OnSdkThread(F&& f) {
        // The callback runs off the test's thread but has finished when the Answer method returns,
        // so tests can check results at once. A callback that waited for the test's thread would
        // hang here, and an exception escaping it would end the process.
        std::thread t(std::forward<F>(f));
        t.join();
    }
    std::shared_ptr<JavaProxy> Take(std::vector<std::shared_ptr<JavaProxy>>& list) {
        std::lock_guard lock(_mutex);
        if (list.empty()) throw std::logic_error("no request is waiting for that answer");
        // First in, first out: with two requests of one kind waiting, the first answer goes to the
        // earlier one.
        auto p = list.front();
        list.erase(list.begin());
        return p;
    }
    std::shared_ptr<JavaObject> Adopt(std::shared_ptr<Obj> obj) { return JavaObject::Adopt(shared_from_this(), NewHandle(std::move(obj))); }
    Handle NewHandle(std::shared_ptr<Obj> obj) {
        std::lock_guard lock(_mutex);
        // Numbers only go up and are not reused, so a handle used after its release is reported as
        // stale and cannot reach a newer object.
        const Handle h = ++_last;
        _objects[h] = std::move(obj);
        return h;
    }
    std::shared_ptr<Obj> Get(Handle h) {
        std::lock_guard lock(_mutex);
        auto it = _objects.find(h);
        if (it == _objects.end()) throw JavaException("java.lang.IllegalStateException: stale reference");
        // Returns shared ownership, so the object outlives a release of its handle during the
        // call.
        return it->second;
    }
    // The caller must already hold the mutex, since the handle branch reads the map. A double has
    // no branch and shows as "?".
    std::string DescribeLocked(const BackendValue& v) const {
        if (std::holds_alternative<std::monostate>(v)) return "null";
        if (auto* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
        if (auto* i = std::get_if<std::int32_t>(&v)) return std::to_string(*i);
        if (auto* s = std::get_if<std::string>(&v)) return "\"" + *s + "\"";
        if (auto* h = std::get_if<Handle>(&v)) {
            auto it = _objects.find(*h);
            return it == _objects.end() ? "stale" : it->second->kind;
        }
        if (auto* p = std::get_if<std::shared_ptr<JavaProxy>>(&v)) return (*p)->InterfaceName();
        return "?";
    }

    mutable std::mutex _mutex;
    Handle _last = 0;
    std::map<Handle, std::shared_ptr<Obj>> _objects;
    // These five are made once and live as long as the fake, which lets GetStatic and CallStatic
    // compare by identity. They count as live only while a handle points at them.
    std::shared_ptr<Obj> _radarClass = Make("RadarClass");
    std::shared_ptr<Obj> _radar = Make("Radar");
    std::shared_ptr<Obj> _providerClass = Make("ProviderClass");
    std::shared_ptr<Obj> _google = Make("GOOGLE");
    std::shared_ptr<Obj> _activity = Make("Activity");
    std::vector<Recorded> _calls;
    std::optional<std::string> _userId;
    std::optional<std::string> _metadata;
    std::shared_ptr<Obj> _receiver;
    std::vector<std::shared_ptr<JavaProxy>> _trackHandlers, _locationProxies, _tokenProxies;
};

} // namespace LocationTests
