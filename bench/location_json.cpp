// Utils::GetTrackDataFromJson (the engine's JSON utility over the described records) against
// nlohmann::json::parse plus hand-written reads into the same records, for a verified-track
// result of about 2 KiB.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>

#include "location/RadarTypes.h"

namespace {

using RadarSDK::VerifiedLocationData;

// The arguments are pasted in unescaped, so they must hold no quote or backslash. Used for both
// the country and the state of the user.
std::string Region(const char* id, const char* name, const char* code) {
    // Each raw literal closes at )" and the quote before that belongs to the JSON. For "c1",
    // "Germany", "DE" the text begins {"_id":"c1","name":"Germany","code":"DE".
    return std::string(R"({"_id":")") + id + R"(","name":")" + name + R"(","code":")" + code +
           R"(","type":"country","flag":"🇩🇪","allowed":true,"passed":true,"inExclusionZone":false,"inBufferZone":false,"distanceToBorder":12345.678})";
}

// Nests the text from the inside out: the user object first, with two regions in it, then the
// envelope around it, then filler events until the length suits.
std::string ResultText() {
    std::string user = R"({"_id":"5f1e2d3c4b5a69788796a5b4","userId":"player_0001_LinuxPlayer","deviceId":"c0ffee00-1234-5678-9abc-def012345678",)"
                       R"("location":{"type":"Point","coordinates":[13.404954,52.520008]},"stopped":false,"foreground":true,)"
                       R"("country":)" + Region("c1", "Germany", "DE") + R"(,"state":)" + Region("s1", "Berlin", "BE") +
                       R"(,"source":"FOREGROUND_LOCATION","debug":false,)"
                       R"("fraud":{"passed":true,"bypassed":false,"verified":true,"proxy":false,"mocked":false,"compromised":false,"jumped":false,"sharing":false,"inaccurate":false,"blocked":false}})";
    // The events array is left open here. The loop puts a comma before each event but the first,
    // and stops once the text has reached 1900 bytes.
    std::string text = R"({"passed":true,"user":)" + user + R"(,"events":[)";
    // Members the reader skips, as the SDK sends them, up to about 2 KiB.
    for (int i = 0; text.size() < 1900; ++i)
        text += (i ? "," : "") + std::string(R"({"_id":"e)") + std::to_string(i) + R"(","type":"user.entered_region_country","confidence":3})";
    // Closes the array and the root object, so the final length is a little over the loop's limit.
    text += R"(],"token":"header.payload.signature","expiresIn":3600})";
    return text;
}

// Strict about the region itself, lenient about its members: a value that is not an object throws,
// while a missing or wrongly typed member leaves the field as it was.
void ReadRegion(const nlohmann::json& j, RadarSDK::Region& r) {
    if (!j.is_object()) throw std::runtime_error("region");
    // The type test must come before get, which throws a type error when the value is not a
    // string. The same holds for the reads below.
    if (auto it = j.find("_id"); it != j.end() && it->is_string()) r._id = it->get<std::string>();
    if (auto it = j.find("name"); it != j.end() && it->is_string()) r.name = it->get<std::string>();
    if (auto it = j.find("code"); it != j.end() && it->is_string()) r.code = it->get<std::string>();
    if (auto it = j.find("type"); it != j.end() && it->is_string()) r.type = it->get<std::string>();
    if (auto it = j.find("flag"); it != j.end() && it->is_string()) r.flag = it->get<std::string>();
    if (auto it = j.find("allowed"); it != j.end() && it->is_boolean()) r.allowed = it->get<bool>();
    if (auto it = j.find("passed"); it != j.end() && it->is_boolean()) r.passed = it->get<bool>();
    if (auto it = j.find("inExclusionZone"); it != j.end() && it->is_boolean()) r.inExclusionZone = it->get<bool>();
    if (auto it = j.find("inBufferZone"); it != j.end() && it->is_boolean()) r.inBufferZone = it->get<bool>();
    // is_number accepts integers as well as fractions, so a distance written as 12345 is read too.
    if (auto it = j.find("distanceToBorder"); it != j.end() && it->is_number()) r.distanceToBorder = it->get<double>();
}

// Malformed text makes parse throw. Missing members are no error: their fields keep what
// VerifiedLocationData starts with.
VerifiedLocationData HandWritten(const std::string& text) {
    VerifiedLocationData data;
    auto j = nlohmann::json::parse(text);
    if (auto it = j.find("passed"); it != j.end() && it->is_boolean()) data.passed = it->get<bool>();
    auto u = j.find("user");
    // Without a user object the result carries just the passed flag, if that was there.
    if (u == j.end() || !u->is_object()) return data;
    auto& user = data.user;
    if (auto it = u->find("_id"); it != u->end() && it->is_string()) user._id = it->get<std::string>();
    if (auto it = u->find("userId"); it != u->end() && it->is_string()) user.userId = it->get<std::string>();
    if (auto it = u->find("deviceId"); it != u->end() && it->is_string()) user.deviceId = it->get<std::string>();
    if (auto it = u->find("location"); it != u->end() && it->is_object()) {
        if (auto t = it->find("type"); t != it->end() && t->is_string()) user.location.type = t->get<std::string>();
        // Elements are appended in document order, 13.404954 and then 52.520008. They have no type
        // test, so a string or null among them throws from get.
        if (auto c = it->find("coordinates"); c != it->end() && c->is_array())
            for (const auto& v : *c) user.location.coordinates.push_back(v.get<double>());
    }
    if (auto it = u->find("stopped"); it != u->end() && it->is_boolean()) user.stopped = it->get<bool>();
    if (auto it = u->find("foreground"); it != u->end() && it->is_boolean()) user.foreground = it->get<bool>();
    // An absent country or state is skipped, but one that is present as null or any other
    // non-object throws in ReadRegion. A location or fraud of the wrong type is passed over
    // instead.
    if (auto it = u->find("country"); it != u->end()) ReadRegion(*it, user.country);
    if (auto it = u->find("state"); it != u->end()) ReadRegion(*it, user.state);
    if (auto it = u->find("source"); it != u->end() && it->is_string()) user.source = it->get<std::string>();
    if (auto it = u->find("debug"); it != u->end() && it->is_boolean()) user.debug = it->get<bool>();
    if (auto f = u->find("fraud"); f != u->end() && f->is_object()) {
        // Looks up one flag in the fraud object and writes it to the given field if it is a
        // boolean; otherwise the field is untouched. It uses f by reference, so it must stay
        // inside this if.
        auto b = [&](const char* k, bool& out) {
            if (auto it = f->find(k); it != f->end() && it->is_boolean()) out = it->get<bool>();
        };
        auto& fr = user.fraud;
        b("passed", fr.passed), b("bypassed", fr.bypassed), b("verified", fr.verified), b("proxy", fr.proxy);
        b("mocked", fr.mocked), b("compromised", fr.compromised), b("jumped", fr.jumped), b("sharing", fr.sharing);
        b("inaccurate", fr.inaccurate), b("blocked", fr.blocked);
    }
    return data;
}

// The text is made before the loop, so the time covers the parse and the making and dropping of
// the result.
void BM_GetTrackDataFromJson(benchmark::State& state) {
    const auto text = ResultText();
    for (auto _ : state) benchmark::DoNotOptimize(RadarSDK::Utils::GetTrackDataFromJson(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_GetTrackDataFromJson);

void BM_NlohmannParseAndRead(benchmark::State& state) {
    const auto text = ResultText();
    // Both readers run once before timing and must agree on a field deep in the document, "BE" for
    // this text. A mismatch ends the whole bench process, since times for differing results could
    // not be compared. No other field is checked.
    if (HandWritten(text).user.state.code != RadarSDK::Utils::GetTrackDataFromJson(text).user.state.code) std::abort();
    for (auto _ : state) benchmark::DoNotOptimize(HandWritten(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParseAndRead);

} // namespace
