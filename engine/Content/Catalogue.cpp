/*
 * Reads and writes the JSON content catalogue and turns it into locations that can be looked up by
 * key or label. Parse checks each record and the references between records, and throws
 * CatalogueFormatException at the first broken rule. ResourceLocator::Add relies on those checks:
 * it makes one location per bundle and per asset record, links assets to the bundles they need,
 * and indexes them by key. Locate searches all added catalogues, while BundleOf and SignatureOf
 * recognise a location by its address, so they need the very objects that Add made.
 */
#include "engine/Content/Catalogue.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include <nlohmann/json.hpp>


namespace Engine {

bool IsSafeFileName(std::string_view name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    // Two dots are refused anywhere in the name, so "a..b" fails as well as "../a".
    if (name.find("..") != std::string_view::npos) return false;
    // As unsigned char, the bytes of non-ASCII UTF-8 text are 0x80 and above and pass; as signed
    // char they would be negative and count as control characters.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':') return false;
    return true;
}

bool IsHexHash(std::string_view hash) {
    if (hash.empty() || hash.size() > 128) return false;
    return std::all_of(hash.begin(), hash.end(), [](unsigned char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

namespace {

using nlohmann::json;

constexpr std::size_t SignatureBytes = 64;
constexpr std::size_t MaxSignatureText = 128;

// The byte count of strict Base64 text (RFC 4648: whole groups of four, '=' only at the end,
// no spaces), or -1 when it is not such text. The reader needs no decoder of its own.
long Base64Length(std::string_view text) {
    auto alphabet = [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    };
    if (text.empty() || text.size() % 4 != 0) return -1;
    // "==" must be tested first, because such text also ends with "=".
    std::size_t pad = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    // '=' is not in the alphabet, so padding before the last two characters is refused: "A==="
    // fails on its second character.
    for (std::size_t i = 0; i < text.size() - pad; ++i)
        if (!alphabet(static_cast<unsigned char>(text[i]))) return -1;
    // Each group of four stands for three bytes, less the padding: 88 characters ending in "=="
    // give 66 - 2 = 64.
    return static_cast<long>(text.size() / 4 * 3 - pad);
}

[[noreturn]] void Refuse(const std::string& why) { throw CatalogueFormatException("Content catalogue refused: " + why); }

// Returns a reference either into `object` or to `fallback`, so the fallback must outlive the use
// of the result; callers pass static values. An optional member may be absent, but when present it
// must have the right kind, and an explicit null is refused.
const json& Member(const json& object, const char* name, json::value_t kind, bool required, const json& fallback) {
    auto it = object.find(name);
    if (it == object.end()) {
        if (required) Refuse(std::string("missing \"") + name + "\"");
        return fallback;
    }
    // The library stores a non-negative number as signed when it was built from a signed integer,
    // so both forms are accepted. Fractions are not, even 1.0.
    bool ok = kind == json::value_t::number_unsigned
                  ? it->is_number_unsigned() || (it->is_number_integer() && it->get<std::int64_t>() >= 0)
                  : it->type() == kind;
    if (!ok) Refuse(std::string("\"") + name + "\" has the wrong kind");
    return *it;
}

std::string Text(const json& object, const char* name, bool required) {
    static const json empty = "";
    return Member(object, name, json::value_t::string, required, empty).get<std::string>();
}

// An absent list gives an empty vector, so callers that need an item must check for that
// themselves.
std::vector<std::string> Texts(const json& object, const char* name) {
    static const json empty = json::array();
    std::vector<std::string> out;
    for (const auto& item : Member(object, name, json::value_t::array, false, empty)) {
        if (!item.is_string() || item.get_ref<const std::string&>().empty())
            Refuse(std::string("\"") + name + "\" holds an empty or non-text item");
        out.push_back(item.get<std::string>());
    }
    return out;
}

// The member is required. Callers choose `max` to fit the type they narrow to, so their casts lose
// nothing.
std::uint64_t Unsigned(const json& object, const char* name, std::uint64_t max) {
    static const json zero = 0;
    const json& value = Member(object, name, json::value_t::number_unsigned, true, zero);
    auto n = value.get<std::uint64_t>();
    if (n > max) Refuse(std::string("\"") + name + "\" is out of range");
    return n;
}

} // namespace

ContentCatalogue ContentCatalogue::Parse(std::string_view text) {
    // The last argument turns off the parser's exceptions: bad JSON comes back as a discarded
    // value and is refused like every other format error.
    json root = json::parse(text.begin(), text.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) Refuse("not a JSON object");
    ContentCatalogue catalogue;
    catalogue.version = static_cast<int>(Unsigned(root, "version", 1000));
    if (catalogue.version != 1) Refuse("unknown version");
    catalogue.id = Text(root, "id", false);
    if (!catalogue.id.empty() && !IsSafeFileName(catalogue.id)) Refuse("bad id");

    static const json emptyArray = json::array();
    // Bundles are read before locations because each location's bundle is checked against this
    // set.
    std::set<std::string, std::less<>> bundleIds;
    for (const auto& item : Member(root, "bundles", json::value_t::array, false, emptyArray)) {
        if (!item.is_object()) Refuse("a bundle is not an object");
        BundleRecord b;
        b.id = Text(item, "id", true);
        b.file = Text(item, "file", true);
        // Add appends the file name to a base path, so a name with a separator could lead out of
        // that folder.
        if (!IsSafeFileName(b.id) || !IsSafeFileName(b.file)) Refuse("bundle name \"" + b.id + "\" is not a plain name");
        b.size = Unsigned(item, "size", MaxBundleSize);
        b.crc = static_cast<std::uint32_t>(Unsigned(item, "crc", 0xFFFFFFFFu));
        b.hash = Text(item, "hash", true);
        if (!IsHexHash(b.hash)) Refuse("bundle \"" + b.id + "\" has a hash that is not hex");
        static const json no = false;
        b.remote = Member(item, "remote", json::value_t::boolean, false, no).get<bool>();
        if (!bundleIds.insert(b.id).second) Refuse("bundle \"" + b.id + "\" is listed twice");
        catalogue.bundles.push_back(std::move(b));
    }

    std::set<std::string, std::less<>> keys;
    for (const auto& item : Member(root, "locations", json::value_t::array, false, emptyArray)) {
        if (!item.is_object()) Refuse("a location is not an object");
        LocationRecord l;
        l.keys = Texts(item, "keys");
        if (l.keys.empty()) Refuse("a location has no key");
        l.labels = Texts(item, "labels");
        l.type = Text(item, "type", false);
        l.bundle = Text(item, "bundle", true);
        // Add looks the bundle up with at(), which would throw for an unknown id.
        if (!bundleIds.count(l.bundle)) Refuse("location \"" + l.keys[0] + "\" names an unknown bundle");
        l.entry = Text(item, "entry", true);
        if (l.entry.empty() || l.entry.find('\0') != std::string::npos) Refuse("location \"" + l.keys[0] + "\" has a bad entry");
        l.provider = Text(item, "provider", true);
        if (l.provider.empty()) Refuse("location \"" + l.keys[0] + "\" has no provider");
        l.dependencies = Texts(item, "dependencies");
        l.signature = Text(item, "signature", false);
        if (!l.signature.empty()) {
            // 64 bytes are 88 Base64 characters; anything much longer is not a signature.
            bool ok = l.signature.size() <= MaxSignatureText &&
                      Base64Length(l.signature) == static_cast<long>(SignatureBytes);
            if (!ok) Refuse("location \"" + l.keys[0] + "\" has a signature that is not Base64 of 64 bytes");
        }
        // Only keys are collected, not labels, so a dependency that names a label is refused.
        keys.insert(l.keys.begin(), l.keys.end());
        catalogue.locations.push_back(std::move(l));
    }
    // This needs a second pass because a location may depend on a key that is listed after it.
    for (const auto& l : catalogue.locations)
        for (const auto& d : l.dependencies)
            if (!keys.count(d)) Refuse("location \"" + l.keys[0] + "\" depends on an unknown key");
    return catalogue;
}

// Empty optional members are left out, and Parse reads their absence as empty again. The version,
// the bundles and the locations are written even when the lists are empty.
std::string ContentCatalogue::ToJson() const {
    json root = json::object();
    root["version"] = version;
    if (!id.empty()) root["id"] = id;
    root["bundles"] = json::array();
    for (const auto& b : bundles)
        root["bundles"].push_back(
            {{"id", b.id}, {"file", b.file}, {"size", b.size}, {"crc", b.crc}, {"hash", b.hash}, {"remote", b.remote}});
    root["locations"] = json::array();
    for (const auto& l : locations) {
        json item = {{"keys", l.keys}, {"bundle", l.bundle}, {"entry", l.entry}, {"provider", l.provider}};
        if (!l.labels.empty()) item["labels"] = l.labels;
        if (!l.type.empty()) item["type"] = l.type;
        if (!l.dependencies.empty()) item["dependencies"] = l.dependencies;
        if (!l.signature.empty()) item["signature"] = l.signature;
        root["locations"].push_back(std::move(item));
    }
    // The library's default dump throws when a string is not valid UTF-8.
    return root.dump(1, '\t');
}

// The result points into `bundles`, so changing that vector can invalidate it. Null means no
// bundle has this id.
const BundleRecord* ContentCatalogue::FindBundle(std::string_view bundleId) const {
    for (const auto& b : bundles)
        if (b.id == bundleId) return &b;
    return nullptr;
}

namespace {
std::string Join(const std::string& base, const std::string& file) {
    // Both "data" and "data/" with "a.bin" give "data/a.bin"; an empty base leaves the file name
    // alone.
    if (base.empty()) return file;
    return base.back() == '/' ? base + file : base + "/" + file;
}
} // namespace

void ResourceLocator::Add(const ContentCatalogue& catalogue, const Bases& bases) {
    // Adding a catalogue whose id is already present replaces the old one, and the new one goes to
    // the end of the search order.
    Remove(catalogue.id);
    Entry entry;
    entry.id = catalogue.id;
    std::map<std::string, LocationPtr, std::less<>> bundleLocations;
    for (const auto& b : catalogue.bundles) {
        auto location =
            std::make_shared<ResourceLocation>(b.id, Join(b.remote ? bases.remote : bases.local, b.file), BundleProviderId);
        // The address is taken before the next statement moves `location` and leaves it empty.
        entry.bundles.emplace(location.get(), b);
        bundleLocations[b.id] = std::move(location);
    }

    std::vector<std::shared_ptr<ResourceLocation>> made;
    // Holds positions in `made`, which runs parallel to catalogue.locations: made[i] comes from
    // record i.
    std::map<std::string, std::vector<std::size_t>, std::less<>> madeByKey;
    for (const auto& l : catalogue.locations) {
        const System::Type* type = l.type.empty() ? nullptr : FindResourceType(l.type);
        // The location's own bundle is its first dependency; the linking pass below relies on that
        // when it takes front().
        auto location = std::make_shared<ResourceLocation>(l.keys[0], l.entry, l.provider,
                                                           std::vector<LocationPtr>{bundleLocations.at(l.bundle)}, type);
        if (!l.signature.empty()) entry.signatures.emplace(location.get(), l.signature);
        // The size before the push is the position this location is about to get.
        for (const auto& k : l.keys) madeByKey[k].push_back(made.size());
        made.push_back(location);
        for (const auto& k : l.keys) entry.byKey[k].push_back(location);
        // Labels share the map with keys, so Locate accepts either.
        for (const auto& k : l.labels) entry.byKey[k].push_back(location);
    }
    // A dependency on another key loads that key's bundles first.
    for (std::size_t i = 0; i < catalogue.locations.size(); ++i) {
        // An asset in b1 that depends on a key in b2 ends with the dependencies b1, b2. If several
        // locations share the key, the bundle of each is added, and a bundle already listed is not
        // added again. Only front() is taken, so the dependencies of that other location are not
        // followed.
        for (const auto& d : catalogue.locations[i].dependencies)
            for (std::size_t j : madeByKey.at(d)) {
                const auto& bundle = made[j]->Dependencies().front();
                const auto& deps = made[i]->Dependencies();
                if (std::find(deps.begin(), deps.end(), bundle) == deps.end()) made[i]->AddDependency(bundle);
            }
    }
    // A location appears twice in a list when its record repeats a key or uses the same text as
    // key and label. The first occurrence stays, so the order is kept.
    for (auto& [key, list] : entry.byKey) {
        std::unordered_set<IResourceLocation*> seen;
        std::erase_if(list, [&](const LocationPtr& p) { return !seen.insert(p.get()).second; });
    }
    // The entry is stored only when complete, so an exception while it is being built leaves no
    // partial catalogue behind.
    _catalogues.push_back(std::move(entry));
}

bool ResourceLocator::Remove(std::string_view catalogueId) {
    auto it = std::find_if(_catalogues.begin(), _catalogues.end(), [&](const Entry& e) { return e.id == catalogueId; });
    if (it == _catalogues.end()) return false;
    _catalogues.erase(it);
    return true;
}

std::vector<LocationPtr> ResourceLocator::Locate(std::string_view key) const {
    return Locate(std::vector<std::string>{std::string(key)});
}

// The result is the union of the matches, not the intersection: with a giving x, y and b giving y,
// z, the keys a, b return x, y, z. Order follows the keys, then the order in which catalogues were
// added. Unknown keys add nothing.
std::vector<LocationPtr> ResourceLocator::Locate(const std::vector<std::string>& keys) const {
    std::vector<LocationPtr> out;
    std::unordered_set<IResourceLocation*> seen;
    for (const auto& key : keys)
        for (const auto& catalogue : _catalogues) {
            auto it = catalogue.byKey.find(key);
            if (it == catalogue.byKey.end()) continue;
            for (const auto& location : it->second)
                if (seen.insert(location.get()).second) out.push_back(location);
        }
    return out;
}

// Gives null for a location that is not a bundle's own, such as an asset's. The record belongs to
// the catalogue's entry, so the pointer ends when that catalogue is removed or replaced.
const BundleRecord* ResourceLocator::BundleOf(const IResourceLocation& location) const {
    for (const auto& catalogue : _catalogues) {
        auto it = catalogue.bundles.find(&location);
        if (it != catalogue.bundles.end()) return &it->second;
    }
    return nullptr;
}

const std::string& ResourceLocator::SignatureOf(const IResourceLocation& location) const {
    // The function returns a reference, so the empty answer needs an object that outlives the
    // call.
    static const std::string none;
    for (const auto& catalogue : _catalogues) {
        auto it = catalogue.signatures.find(&location);
        if (it != catalogue.signatures.end()) return it->second;
    }
    return none;
}

std::vector<std::string> ResourceLocator::CatalogueIds() const {
    std::vector<std::string> ids;
    for (const auto& c : _catalogues) ids.push_back(c.id);
    return ids;
}

} // namespace Engine
