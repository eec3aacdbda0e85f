/*
 * Turns a relative path into an object: text from a file, settings from a JSON file, or a scene
 * object from a registered builder. Each of the three loaders normalises the path first, then
 * looks in a cache keyed by path and type, and on a miss reads the file or runs the builder and
 * stores the result. Cache and builders share one registry and one mutex, which is not held during
 * file reads or builder calls. The rest gives the math types their JSON forms and tracks, per
 * thread, which settings field has its hooks running.
 */
#include "engine/Resources.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <mutex>
#include <sstream>
#include <utility>

#include "engine/Application.h"
#include "engine/Debug.h"

namespace Engine {
namespace fs = std::filesystem;

// ---- value types in JSON ----

void to_json(nlohmann::json& j, const Vector2& v) { j = {{"x", v.x}, {"y", v.y}}; }
// A missing member or a non-number throws before the assignment, so v is untouched; ReadFields
// catches the exception and logs it.
void from_json(const nlohmann::json& j, Vector2& v) { v = {j.at("x").get<float>(), j.at("y").get<float>()}; }
void to_json(nlohmann::json& j, const Vector3& v) { j = {{"x", v.x}, {"y", v.y}, {"z", v.z}}; }
void from_json(const nlohmann::json& j, Vector3& v) {
    v = {j.at("x").get<float>(), j.at("y").get<float>(), j.at("z").get<float>()};
}
void to_json(nlohmann::json& j, const Vector4& v) { j = {{"x", v.x}, {"y", v.y}, {"z", v.z}, {"w", v.w}}; }
void from_json(const nlohmann::json& j, Vector4& v) {
    v = {j.at("x").get<float>(), j.at("y").get<float>(), j.at("z").get<float>(), j.at("w").get<float>()};
}
void to_json(nlohmann::json& j, const Color& c) { j = {{"r", c.r}, {"g", c.g}, {"b", c.b}, {"a", c.a}}; }
void from_json(const nlohmann::json& j, Color& c) {
    c = {j.at("r").get<float>(), j.at("g").get<float>(), j.at("b").get<float>(), j.at("a").get<float>()};
}
void to_json(nlohmann::json& j, const Rect& r) {
    j = {{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}
void from_json(const nlohmann::json& j, Rect& r) {
    r = {j.at("x").get<float>(), j.at("y").get<float>(), j.at("width").get<float>(), j.at("height").get<float>()};
}

// Called from the catch block in ReadFields, which then goes on with the next field.
void Detail::ReportFieldError(const std::string& type, const char* field, const std::exception& error) {
    Debug::LogError("Resources: field '" + std::string(field) + "' of " + type + " keeps its value: " + error.what());
}

// ---- serialisation hooks ----

namespace {
thread_local std::string t_serializedField;
}

const std::string& CurrentSerializedField() noexcept { return t_serializedField; }

// The new name is built before the swap: asset "RadarSettings" and field "useTestKey" give
// "RadarSettings.useTestKey", and an unnamed asset gives just the field.
Detail::SerializedFieldScope::SerializedFieldScope(const std::string& asset, const char* field)
    : _previous(std::exchange(t_serializedField, asset.empty() ? std::string(field) : asset + "." + field)) {}

// Puts back the outer name rather than clearing it, so nested scopes unwind correctly, also when a
// hook throws.
Detail::SerializedFieldScope::~SerializedFieldScope() { t_serializedField = std::move(_previous); }

// ---- TextAsset ----

TextAsset::TextAsset(std::string name, std::string bytes) : Object(std::move(name)), _bytes(std::move(bytes)) {}

std::string TextAsset::text() const {
    if (_bytes.size() >= 3 && _bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return _bytes.substr(3);
    return _bytes;
}

// ---- Resources ----

namespace {

struct Registry {
    std::mutex mutex;
    // The type is part of the key, so one path can hold a text asset and a settings asset side by
    // side.
    std::map<std::pair<std::string, std::type_index>, Ref<Object>> loaded;
    std::map<std::string, Resources::TemplateBuilder, std::less<>> builders;
};

// Never deleted, so it stays usable while other static objects are being destroyed at exit.
Registry& R() {
    static auto* registry = new Registry;
    return *registry;
}

// A relative path inside the resources folder, with '/' between its parts.
bool CheckPath(std::string_view path, std::string& normal) {
    auto refuse = [&](const char* why) {
        Debug::LogError("Resources: refusing the path \"" + std::string(path) + "\": " + why);
        return false;
    };
    if (path.empty()) return refuse("it is empty");
    if (path.find('\0') != std::string_view::npos) return refuse("it holds a NUL character");
    if (path.front() == '/' || path.front() == '\\' || (path.size() > 1 && path[1] == ':'))
        return refuse("it is absolute");
    normal.clear();
    std::size_t start = 0;
    // The <= gives a trailing slash one last, empty part, which is skipped.
    // "Settings//./Radar\Main" becomes "Settings/Radar/Main", so different spellings share one
    // cache key.
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        // Refused even where the result would stay inside, as in "a/../b".
        if (part == "..") return refuse("it leaves the resources folder");
        if (!part.empty() && part != ".") {
            if (!normal.empty()) normal += '/';
            normal += part;
        }
        start = end + 1;
    }
    if (normal.empty()) return refuse("it names no resource");
    return true;
}

// The file for `relative` + one of `extensions`, when it exists inside the resources folder
// (a link that leads outside does not count).
std::optional<fs::path> FindFile(const std::string& relative, std::initializer_list<const char*> extensions) {
    std::error_code ec;
    // The root's own links are resolved too, so that it can be compared with the resolved
    // candidate below.
    fs::path root = fs::weakly_canonical(Resources::ResourcesPath(), ec);
    if (ec) return std::nullopt;
    // The order decides: with both "a.txt" and "a.json" present, LoadText gets "a.txt".
    for (const char* ext : extensions) {
        fs::path candidate = root / (relative + ext);
        if (!fs::is_regular_file(candidate, ec)) continue;
        fs::path real = fs::weakly_canonical(candidate, ec);
        if (ec) continue;
        // With root /data/Resources, a link to /data/other.txt gives "../other.txt", whose first
        // part shows that it leaves the root.
        auto rel = real.lexically_relative(root);
        if (rel.empty() || *rel.begin() == "..") {
            Debug::LogError("Resources: " + candidate.string() + " leads outside the resources folder");
            continue;
        }
        return real;
    }
    return std::nullopt;
}

std::optional<std::string> ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    // An empty file sets the fail state on out, not on in, so it still returns an empty string
    // rather than nullopt.
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return out.str();
}

Ref<Object> Cached(const std::string& path, std::type_index type) {
    std::lock_guard lock(R().mutex);
    auto it = R().loaded.find({path, type});
    if (it == R().loaded.end()) return {};
    // Drops an entry whose Ref has become null, so the caller loads the resource afresh.
    if (!it->second) {
        R().loaded.erase(it);
        return {};
    }
    return it->second;
}

void Remember(const std::string& path, std::type_index type, Ref<Object> object) {
    std::lock_guard lock(R().mutex);
    R().loaded[{path, type}] = std::move(object);
}

std::string LastPart(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string Resources::ResourcesPath() { return (fs::path(Application::dataPath()) / "Resources").string(); }

Ref<TextAsset> Resources::LoadText(std::string_view path) {
    std::string relative;
    if (!CheckPath(path, relative)) return {};
    const std::type_index type(typeid(TextAsset));
    if (auto cached = Cached(relative, type)) return cached.As<TextAsset>();
    auto file = FindFile(relative, {".txt", ".json", ".bytes", ".csv", ".xml", ".yaml", ".yml", ".html", ".htm", ".fnt"});
    // A missing file is a quiet null; only a refused path or a failed read is logged.
    if (!file) return {};
    auto bytes = ReadAll(*file);
    if (!bytes) {
        Debug::LogError("Resources: cannot read " + file->string());
        return {};
    }
    auto asset = Object::Create<TextAsset>(LastPart(relative), std::move(*bytes));
    Remember(relative, type, Ref<Object>(asset.Get()));
    return asset;
}

Ref<ScriptableObject> Resources::LoadSettings(std::string_view path, std::type_index type, SettingsFactory factory) {
    std::string relative;
    if (!CheckPath(path, relative)) return {};
    if (auto cached = Cached(relative, type)) return cached.As<ScriptableObject>();
    auto file = FindFile(relative, {".asset"});
    if (!file) return {};
    auto text = ReadAll(*file);
    if (!text) {
        Debug::LogError("Resources: cannot read " + file->string());
        return {};
    }
    // The false turns off exceptions: malformed text yields a discarded value, tested next.
    nlohmann::json json = nlohmann::json::parse(*text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        Debug::LogError("Resources: " + file->string() + " is not a JSON object of fields");
        return {};
    }
    auto asset = factory();
    // The name must be set before the fields are read, because ReadFields uses it in error lines
    // and for CurrentSerializedField().
    asset->SetName(LastPart(relative));
    asset->FromJsonOverwrite(json);
    Remember(relative, type, Ref<Object>(asset.Get()));
    return asset;
}

Ref<GameObject> Resources::LoadTemplate(std::string_view path) {
    std::string relative;
    if (!CheckPath(path, relative)) return {};
    const std::type_index type(typeid(GameObject));
    if (auto cached = Cached(relative, type)) return cached.As<GameObject>();
    TemplateBuilder builder;
    {
        // The builder is copied out and the lock released before it runs. The mutex is not
        // recursive, so a builder that loads another resource would otherwise lock it twice.
        std::lock_guard lock(R().mutex);
        auto it = R().builders.find(relative);
        if (it == R().builders.end()) return {};
        builder = it->second;
    }
    Ref<GameObject> built = builder();
    if (!built) {
        Debug::LogError("Resources: the template builder of \"" + relative + "\" made nothing");
        return {};
    }
    Remember(relative, type, Ref<Object>(built.Get()));
    return built;
}

bool Resources::RegisterTemplate(std::string_view path, TemplateBuilder builder) {
    std::string relative;
    if (!CheckPath(path, relative)) return false;
    if (!builder) {
        Debug::LogError("Resources: the template \"" + relative + "\" needs a builder");
        return false;
    }
    std::lock_guard lock(R().mutex);
    R().builders[relative] = std::move(builder);
    // Without this the next Load would return the template made by the replaced builder.
    R().loaded.erase({relative, std::type_index(typeid(GameObject))});
    return true;
}

// Files can simply be loaded again afterwards, but templates load as null until they are
// registered again.
void Resources::Reset() {
    std::lock_guard lock(R().mutex);
    R().loaded.clear();
    R().builders.clear();
}

} // namespace Engine
