/*
 * Runs content operations as coroutines over one shared SystemState. A load method makes a handle,
 * starts its coroutine with Forget and returns; the coroutine waits in Started for initialisation,
 * finds locations by key, acquires their bundles, reads the entries and passes the bytes to a
 * provider, then completes or fails the handle's state. Loaded bundles are counted per id@hash,
 * and Holdings gives a load's share back on release. Shared state can change during any co_await,
 * so values are copied out before a wait and CheckEpoch is called before that state is changed
 * again.
 */
#include "engine/Content/ContentSystem.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "engine/Application.h"
#include "engine/Content/ContentProviders.h"
#include "engine/Debug.h"
#include "runtime/IOException.h"
#include "runtime/PlayerLoop.h"
#include "runtime/Task.h"

namespace Engine {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using System::Threading::Tasks::Task;
using System::Threading::Tasks::WaitUntil;
using System::Threading::Tasks::Yield;

struct CatalogueInfo {
    std::string id;
    std::string url;
    std::string hashUrl;    // empty: the catalogue has no hash to compare (built-in)
    std::string cacheName;  // empty: not kept in the cache
    // The hash that belongs to the text now loaded. ChangedCatalogues compares it with the
    // server's; it is empty for a catalogue without a hash address.
    std::string hash;
};

// One archive shared by every load that uses it. refs counts the acquisitions not yet given back,
// and ReleaseBundle drops the entry at zero.
struct LoadedBundle {
    std::shared_ptr<const BundleArchive> archive;
    int refs = 0;
};

// Holds the operation's state strongly, so ReleaseInstance can end an instance even when the
// caller has kept no handle.
struct InstanceRecord {
    std::shared_ptr<Detail::OpStateBase> state;
};

struct SystemState {
    ResourceLocator locator;
    std::unique_ptr<ContentCache> cache;
    // The system keeps one reference of its own on this operation, which lets later Initialize
    // calls share it.
    std::shared_ptr<Detail::OpState<std::string>> init;
    bool initialized = false;
    std::string builtInId;
    std::vector<CatalogueInfo> catalogues;
    // Keyed by id@hash, so two versions of a bundle can be loaded side by side while a catalogue
    // update is under way.
    std::map<std::string, LoadedBundle> bundles;
    // Keyed by the instance's identity, for instances made with tracking on.
    std::map<const void*, InstanceRecord> instances;
    ContentSystem::WebRequestOverride override;
    ContentSystem::InternalIdTransform transform;
    ContentSystem::ExceptionHandler handler;
    std::map<std::string, AssetProvider> providers;
    int maxDownloads = 16;
    // Bundles (id@hash) being downloaded now: a second download of one waits for the first,
    // since both would write the same part file.
    std::set<std::string> downloading;
    // Moves on with each reset: a running operation that sees another epoch stops.
    std::uint64_t epoch = 1;
};

// Made on first use and never deleted, so code that runs while statics are being destroyed can
// still reach it.
SystemState& S() {
    static SystemState* state = [] {
        auto* s = new SystemState();
        RegisterBuiltInProviders(s->providers);
        return s;
    }();
    return *state;
}

std::string AaFolder() { return (fs::path(Application::streamingAssetsPath()) / "aa").string(); }

// "cdn/a/main.json?v=2" gives "cdn/a": the query is cut first, since it may contain slashes of its
// own. No slash gives an empty string.
std::string FolderOf(const std::string& url) {
    std::string base = url.substr(0, url.find_first_of("?#"));
    auto slash = base.rfind('/');
    return slash == std::string::npos ? std::string() : base.substr(0, slash);
}

std::string FileOf(const std::string& url) {
    std::string base = url.substr(0, url.find_first_of("?#"));
    auto slash = base.rfind('/');
    return slash == std::string::npos ? base : base.substr(slash + 1);
}

std::string Trimmed(std::string s) {
    // The unsigned char parameter is needed: std::isspace is undefined for negative values, which
    // a plain char may hold.
    auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

std::string JoinKeys(const std::vector<std::string>& keys) {
    std::string out;
    for (std::size_t i = 0; i < keys.size(); ++i) out += (i ? ", " : "") + keys[i];
    return out;
}

void CallHandler(const std::shared_ptr<Detail::OpStateBase>& state, const std::exception_ptr& error) {
    AsyncOperationHandle handle(state, state->generation());
    // An operation given back before it failed still reports, as a valid handle.
    if (state->referenceCount() == 0) handle = AsyncOperationHandle();
    // A handler that throws must not break the operation that is reporting, so its exception is
    // logged and goes no further.
    try {
        if (S().handler)
            S().handler(handle, error);
        else
            Debug::LogException(error);
    } catch (const std::exception& e) {
        Debug::LogException(e);
    }
}

template <class T>
void FailOp(const std::shared_ptr<Detail::OpState<T>>& state, std::exception_ptr error) {
    // The report travels as a callback for Fail to run. It captures the state, which therefore
    // lives at least as long as the callback.
    state->Fail(error, [state, error] { CallHandler(state, error); });
}

// Called after a wait, before shared state is used again. A reset empties that state, and an
// operation begun earlier must not write its results into the new one.
void CheckEpoch(std::uint64_t epoch) {
    if (S().epoch != epoch) throw System::OperationCanceledException("The content system was reset.");
}

// Every fetch: the override sees the address first.
Task<std::shared_ptr<WebRequest>> Fetch(std::string url, WebRequest::BodySink sink = {}) {
    // url is the coroutine's own copy: a change made by the hook stays out of the caller's string,
    // and the text lives on when the caller has returned.
    if (S().override) S().override(url);
    auto request = WebRequest::GetContent(url);
    if (sink) request->SetBodySink(std::move(sink));
    auto send = request->SendWebRequest();
    co_await send;
    co_return request;
}

Task<void> EnsureInitialized();

ContentCatalogue ParseCatalogue(const std::string& text, const std::string& url) {
    try {
        return ContentCatalogue::Parse(text);
    } catch (const CatalogueFormatException& e) {
        // The parser does not know where its text came from, so the address is added here and the
        // first exception is kept as the inner one.
        throw CatalogueFormatException(std::string(e.Message()) + " (" + WebRequest::SafeUrl(url) + ")",
                                       std::current_exception());
    }
}

void AddCatalogue(const ContentCatalogue& catalogue, const CatalogueInfo& info) {
    auto& s = S();
    // Local bundles are read from the streaming folder whatever the catalogue; remote ones from
    // the folder the catalogue itself came from.
    s.locator.Add(catalogue, {AaFolder(), FolderOf(info.url)});
    // A catalogue with a known id takes the old one's place in the list, so an id appears once.
    auto it = std::find_if(s.catalogues.begin(), s.catalogues.end(), [&](const auto& c) { return c.id == info.id; });
    if (it != s.catalogues.end())
        *it = info;
    else
        s.catalogues.push_back(info);
}

// "cdn/main.json?v=2" gives "cdn/main.hash". An address that does not end in ".json" gives an
// empty string, which callers read as "no hash": such a catalogue is neither stored nor checked
// for updates.
std::string HashUrlOf(const std::string& url) {
    std::string base = url.substr(0, url.find_first_of("?#"));
    if (!base.ends_with(".json")) return {};
    return base.substr(0, base.size() - 5) + ".hash";
}

Task<std::string> FetchHash(std::string hashUrl) {
    auto request = co_await Fetch(hashUrl);
    // Trimmed because a hash file often ends with a line break, which would fail the hexadecimal
    // check and never equal the stored hash.
    std::string hash = Trimmed(request->text());
    if (!IsHexHash(hash))
        throw CatalogueFormatException("The catalogue hash at " + WebRequest::SafeUrl(hashUrl) + " is not hexadecimal.");
    co_return hash;
}

// --- operations ---

Task<void> RunInitialize(std::shared_ptr<Detail::OpState<std::string>> state, std::uint64_t epoch) {
    try {
        // Puts the work off, so Initialize has returned its handle before anything can complete or
        // fail.
        co_await Yield();
        CheckEpoch(epoch);
        // Operations that download wait in Started for this one, so at the first start no download
        // of this process has a part file open.
        ContentSystem::Cache().RemoveLeftovers();
        const std::string aa = AaFolder();
        auto settingsRequest = co_await Fetch(aa + "/settings.json");
        CheckEpoch(epoch);
        // Parsed without exceptions: text that is not JSON gives a discarded value, which is no
        // object and fails the next test.
        json settings = json::parse(settingsRequest->text(), nullptr, false);
        if (!settings.is_object() || !settings.contains("catalogue") || !settings["catalogue"].is_string())
            throw CatalogueFormatException("The content settings name no catalogue.");
        std::string file = settings["catalogue"].get<std::string>();
        // The name is joined to the streaming folder's path, so it must not be able to lead out of
        // it.
        if (!IsSafeFileName(file)) throw CatalogueFormatException("The content settings name an unsafe catalogue file.");
        std::string url = aa + "/" + file;
        auto catalogueRequest = co_await Fetch(url);
        CheckEpoch(epoch);
        ContentCatalogue catalogue = ParseCatalogue(catalogueRequest->text(), url);
        // With no hash address and no cache name, the built-in catalogue is skipped by update
        // checks and never stored.
        AddCatalogue(catalogue, CatalogueInfo{catalogue.id, url, {}, {}, {}});
        // Set before Complete, so a completion callback that starts another operation finds the
        // system ready.
        S().initialized = true;
        S().builtInId = catalogue.id;
        state->Complete(catalogue.id);
    } catch (...) {
        FailOp(state, std::current_exception());
    }
}

Task<void> EnsureInitialized() {
    auto& s = S();
    if (s.initialized) co_return;
    // Starts an initialisation when there is none, after a reset for instance, and tries again
    // after a failed one. One still running is joined.
    if (!s.init || (s.init->isDone() && s.init->status == OpStatus::Failed)) ContentSystem::Initialize(true);
    // A copy, because a reset during the wait clears s.init. The cut-off initialisation then fails
    // its own CheckEpoch, which ends the wait.
    auto init = s.init;
    if (!init->isDone()) {
        auto wait = WaitUntil([init] { return init->isDone(); });
        co_await wait;
    }
    // The initialisation's own error becomes the error of the operation that needed it.
    if (init->status == OpStatus::Failed) std::rethrow_exception(init->error);
}

// The start of every operation after initialisation: the next frame, the system initialised,
// and no reset since the operation began.
Task<void> Started(std::uint64_t epoch) {
    co_await Yield();
    auto init = EnsureInitialized();
    co_await init;
    // A reset may have come while this operation waited for initialisation.
    CheckEpoch(epoch);
}

Task<void> RunLoadCatalogue(std::shared_ptr<Detail::OpState<std::string>> state, std::string url,
                            std::uint64_t epoch) {
    try {
        auto started = Started(epoch);
        co_await started;
        CatalogueInfo info;
        info.url = url;
        // An address the web layer does not support as a URL gets no hash address and no cache
        // name, so it is simply fetched below.
        const bool remote = WebRequest::IsSupportedUrl(url);
        if (remote) {
            info.hashUrl = HashUrlOf(url);
            // "cdn/main.json?v=2" is kept in the cache as "main". A stem that is no plain file
            // name leaves cacheName empty, and the catalogue is loaded without being stored.
            std::string stem = FileOf(url);
            if (stem.ends_with(".json")) stem.resize(stem.size() - 5);
            if (IsSafeFileName(stem)) info.cacheName = stem;
        }
        std::optional<ContentCache::StoredCatalogue> stored;
        if (!info.cacheName.empty()) stored = ContentSystem::Cache().LoadCatalogue(info.cacheName);
        std::string text;
        bool fromCache = false;
        if (!info.hashUrl.empty()) {
            // Held rather than handled in the catch, so that the epoch is checked first. A hash
            // that arrives but is not hexadecimal is no WebRequestException and fails the load.
            std::exception_ptr hashError;
            try {
                info.hash = co_await FetchHash(info.hashUrl);
            } catch (const WebRequestException&) {
                hashError = std::current_exception();
            }
            CheckEpoch(epoch);
            if (hashError) {
                // Offline: the catalogue kept from the last run serves.
                if (!stored) std::rethrow_exception(hashError);
                // Taking over the stored hash makes the comparison below succeed, so the stored
                // text is used without a second request.
                info.hash = stored->hash;
            }
            // Equal hashes mean the stored text is current and the catalogue itself need not be
            // fetched.
            if (stored && stored->hash == info.hash) {
                text = std::move(stored->json);
                fromCache = true;
            }
        }
        if (!fromCache) {
            auto request = co_await Fetch(url);
            CheckEpoch(epoch);
            text = request->text();
        }
        // Parsed before it is stored, so malformed text never replaces a good copy in the cache.
        ContentCatalogue catalogue = ParseCatalogue(text, url);
        // The id comes from the catalogue's content; the file name in the address may differ from
        // it.
        info.id = catalogue.id;
        // The catalogue is written before its hash: a hash on disk always names a whole one.
        if (!fromCache && !info.cacheName.empty() && !info.hash.empty())
            ContentSystem::Cache().StoreCatalogue(info.cacheName, text, info.hash);
        AddCatalogue(catalogue, info);
        state->Complete(catalogue.id);
    } catch (...) {
        FailOp(state, std::current_exception());
    }
}

Task<std::vector<std::string>> ChangedCatalogues(std::uint64_t epoch) {
    std::vector<std::string> changed;
    // A copy, since other operations can add or replace catalogues while a hash is being fetched.
    // One failed fetch fails the whole check.
    auto catalogues = S().catalogues;
    for (const auto& c : catalogues) {
        if (c.hashUrl.empty()) continue;
        std::string remoteHash = co_await FetchHash(c.hashUrl);
        CheckEpoch(epoch);
        if (remoteHash != c.hash) changed.push_back(c.id);
    }
    co_return changed;
}

Task<void> RunCheckUpdates(std::shared_ptr<Detail::OpState<std::vector<std::string>>> state, std::uint64_t epoch) {
    try {
        auto started = Started(epoch);
        co_await started;
        // This operation reports ids and changes nothing; the loaded catalogues and their hashes
        // stay as they are.
        auto changed = co_await ChangedCatalogues(epoch);
        state->Complete(std::move(changed));
    } catch (...) {
        FailOp(state, std::current_exception());
    }
}

Task<void> RunUpdateCatalogs(std::shared_ptr<Detail::OpState<std::vector<std::string>>> state,
                             std::vector<std::string> ids, std::uint64_t epoch) {
    try {
        auto started = Started(epoch);
        co_await started;
        // An empty list means every catalogue whose hash has changed. Ids given by the caller are
        // fetched again without comparing hashes.
        if (ids.empty()) ids = co_await ChangedCatalogues(epoch);
        std::vector<std::string> updated;
        for (const auto& id : ids) {
            auto& list = S().catalogues;
            // Looked up afresh for each id, because the waits of the round before may have changed
            // the list. An unknown id fails the operation, but catalogues updated before it stay
            // updated.
            auto it = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.id == id; });
            if (it == list.end())
                throw System::ArgumentException("No loaded catalogue has the id " + id + ".", "catalogIds");
            if (it->hashUrl.empty()) continue;
            // Copied before the waits below, during which the iterator may become invalid.
            CatalogueInfo info = *it;
            // The hash is read before the text. If a new catalogue is published in between, the
            // new text is kept with the old hash, and the next check reports it as changed.
            info.hash = co_await FetchHash(info.hashUrl);
            auto request = co_await Fetch(info.url);
            CheckEpoch(epoch);
            ContentCatalogue catalogue = ParseCatalogue(request->text(), info.url);
            if (!info.cacheName.empty()) ContentSystem::Cache().StoreCatalogue(info.cacheName, request->text(), info.hash);
            // Removed under the old id because the new text may carry another one; AddCatalogue
            // replaces by the new id and would leave the old locations in place.
            S().locator.Remove(id);
            info.id = catalogue.id;
            auto& again = S().catalogues;
            std::erase_if(again, [&](const auto& c) { return c.id == id; });
            AddCatalogue(catalogue, info);
            updated.push_back(catalogue.id);
        }
        state->Complete(std::move(updated));
    } catch (...) {
        FailOp(state, std::current_exception());
    }
}

// Finds locations without failing: no keys or no match gives an empty list, and callers decide
// what that means. The list is in the order the locator gives.
std::vector<LocationPtr> LocateKeys(const std::vector<std::string>& keys, MergeMode mode) {
    auto& locator = S().locator;
    if (keys.empty()) return {};
    switch (mode) {
    case MergeMode::None:
    case MergeMode::UseFirst:
        // None and UseFirst are alike here: the first key that has locations supplies all of them.
        // RunAssetLoad cuts the list to one for UseFirst, after it has filtered by type.
        for (const auto& key : keys) {
            auto found = locator.Locate(key);
            if (!found.empty()) return found;
        }
        return {};
    case MergeMode::Intersection: {
        // Starts from the first key and strikes out what another key lacks. If "intro" finds A and
        // B and "Remote" finds B and C, then B is left. Locations are compared by pointer, not by
        // content.
        auto out = locator.Locate(keys.front());
        for (std::size_t i = 1; i < keys.size(); ++i) {
            auto other = locator.Locate(keys[i]);
            std::erase_if(out, [&](const LocationPtr& l) { return std::find(other.begin(), other.end(), l) == other.end(); });
        }
        return out;
    }
    case MergeMode::Union:
    default:
        return locator.Locate(keys);
    }
}

// Holds a copy of the record, because the pointer BundleOf returns leads into the locator, whose
// entries can be replaced during a download.
struct RemoteBundle {
    LocationPtr location;
    BundleRecord record;
};

// Collects the remote bundles among the direct dependencies of the locations found. Keys without a
// location throw, while keys whose bundles are all local give an empty list.
std::vector<RemoteBundle> RemoteBundlesOf(const std::vector<std::string>& keys, MergeMode mode) {
    auto locations = LocateKeys(keys, mode);
    if (locations.empty()) throw InvalidKeyException("No location found for the key " + JoinKeys(keys) + ".");
    std::vector<RemoteBundle> out;
    std::set<const IResourceLocation*> seen;
    for (const auto& location : locations)
        for (const auto& dependency : location->Dependencies()) {
            const BundleRecord* record = S().locator.BundleOf(*dependency);
            // Many assets share a bundle, so each bundle location is taken once. The set sees
            // remote ones alone, as the tests before it end the expression early.
            if (record && record->remote && seen.insert(dependency.get()).second) out.push_back({dependency, *record});
        }
    return out;
}

// The caller's transform applies to bundle addresses and to entry names inside a bundle alike,
// since both are looked up through here.
std::string InternalIdOf(const IResourceLocation& location) {
    return S().transform ? S().transform(location) : location.InternalId();
}

// Rethrows to learn the exception's type. For anything but a WebRequestException the three output
// arguments keep the values the caller set.
std::string WebErrorText(const std::exception_ptr& error, WebRequestResult& result, long& code, std::string& webError) {
    try {
        std::rethrow_exception(error);
    } catch (const WebRequestException& w) {
        result = w.result();
        code = w.responseCode();
        webError = w.error();
        return w.what();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

std::exception_ptr RemoteError(const RemoteBundle& bundle, const std::string& url, std::exception_ptr error) {
    // Defaults for failures that are not web errors: a CRC mismatch found by Commit is reported as
    // ConnectionError with code 0, and the text and inner exception tell what happened.
    WebRequestResult result = WebRequestResult::ConnectionError;
    long code = 0;
    std::string webError;
    std::string detail = WebErrorText(error, result, code, webError);
    std::string text = "RemoteProviderException : Unable to download the bundle " + bundle.record.id + " from " +
                       WebRequest::SafeUrl(url) + ": " + detail;
    return std::make_exception_ptr(RemoteProviderException(std::move(text), bundle.location, WebRequest::SafeUrl(url),
                                                           result, code, std::move(webError), error));
}

// Downloads into the cache, `max` at once; `progress` sees the bytes so far each frame. A
// bundle that another operation is downloading is waited for, then taken from the cache (or
// fetched here when that download failed).
Task<void> DownloadBundles(std::vector<RemoteBundle> bundles, std::function<void(std::uint64_t)> progress,
                           std::uint64_t epoch) {
    auto keyOf = [](const BundleRecord& r) { return r.id + "@" + r.hash; };
    // Marks a bundle as being downloaded for as long as it lives, so the mark goes on success,
    // error and reset alike.
    struct InFlight {
        std::string key;
        explicit InFlight(std::string k) : key(std::move(k)) { S().downloading.insert(key); }
        InFlight(const InFlight&) = delete;
        InFlight& operator=(const InFlight&) = delete;
        ~InFlight() { S().downloading.erase(key); }
    };
    // Members are destroyed from the last to the first. The request thus goes before the download
    // its sink points to, and the download deletes its part file before inFlight lifts the mark
    // and lets another operation start on the same file.
    struct Active {
        RemoteBundle bundle;
        std::string url;
        std::unique_ptr<InFlight> inFlight;
        std::unique_ptr<ContentCache::Download> download;
        std::shared_ptr<WebRequest> request;
        Task<void> send;
    };
    std::deque<RemoteBundle> pending(bundles.begin(), bundles.end());
    std::vector<RemoteBundle> waiting;  // downloaded by another operation now
    std::vector<std::unique_ptr<Active>> active;
    std::uint64_t finished = 0;
    std::exception_ptr error;
    // Requests are aborted before the list is cleared, because their sinks write into downloads
    // that clearing destroys.
    auto abortAll = [&] {
        for (auto& a : active) {
            a->request->Abort();
            (void)a->send.Exception();
        }
        active.clear();
    };
    try {
        // One pass per frame: look again at waiting bundles, start new downloads, collect finished
        // ones, report progress. A reset ends it at the next pass.
        while (!pending.empty() || !waiting.empty() || !active.empty()) {
            CheckEpoch(epoch);
            // When a mark has gone, the other download has ended. Cached means it succeeded and
            // its size counts as finished; otherwise the bundle joins the queue here. The index
            // stays put after an erase, since the next item has moved into its place.
            for (std::size_t i = 0; i < waiting.size();) {
                if (S().downloading.contains(keyOf(waiting[i].record))) {
                    ++i;
                    continue;
                }
                if (ContentSystem::Cache().IsCached(waiting[i].record))
                    finished += waiting[i].record.size;
                else
                    pending.push_back(waiting[i]);
                waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
            }
            // The limit is read anew on each turn, so a change applies to downloads already under
            // way. Lowering it stops no running request.
            while (!error && !pending.empty() && static_cast<int>(active.size()) < S().maxDownloads) {
                RemoteBundle bundle = std::move(pending.front());
                pending.pop_front();
                std::string key = keyOf(bundle.record);
                // This also catches the same bundle twice in one list, for example when two
                // catalogues name it: the second copy waits and is then found in the cache.
                if (S().downloading.contains(key)) {
                    waiting.push_back(std::move(bundle));
                    continue;
                }
                auto a = std::make_unique<Active>();
                a->bundle = std::move(bundle);
                // The mark is set before the part file is opened. If a step below throws, a is
                // destroyed and the mark goes with it.
                a->inFlight = std::make_unique<InFlight>(std::move(key));
                a->url = InternalIdOf(*a->bundle.location);
                // Fetch is not used because the request must stay at hand for Abort and for its
                // sink error, so the hook is called here.
                if (S().override) S().override(a->url);
                a->download = ContentSystem::Cache().BeginDownload(a->bundle.record);
                a->request = WebRequest::GetContent(a->url);
                // A plain pointer is enough: the same Active owns both request and download, and
                // moving the unique_ptr into the list does not move the download.
                auto* sink = a->download.get();
                a->request->SetBodySink([sink](std::string_view bytes) { sink->Append(bytes); });
                a->send = a->request->SendWebRequest();
                active.push_back(std::move(a));
            }
            for (std::size_t i = 0; i < active.size() && !error;) {
                Active& a = *active[i];
                if (!a.send.IsCompleted()) {
                    ++i;
                    continue;
                }
                if (auto e = a.send.Exception()) {
                    // When Append refused the bytes, the sink error names the real cause, such as
                    // a body that is too long, whereas the send's exception tells of a broken
                    // transfer.
                    error = RemoteError(a.bundle, a.url, a.request->sinkError() ? a.request->sinkError() : e);
                    break;
                }
                try {
                    // The body is whole once the send has completed, so size and CRC are checked
                    // now. A failed item stays in active and is cleared by abortAll.
                    a.download->Commit();
                } catch (...) {
                    error = RemoteError(a.bundle, a.url, std::current_exception());
                    break;
                }
                finished += a.bundle.record.size;
                active.erase(active.begin() + static_cast<std::ptrdiff_t>(i));
            }
            if (error) break;
            // Finished sizes plus the bytes of running downloads: one bundle of 65536 done and
            // 1000 bytes of another give 66536.
            std::uint64_t now = finished;
            for (const auto& a : active) now += a->download->written();
            if (progress) progress(now);
            // Leaves in the same frame in which the last bundle finished instead of waiting for
            // one more.
            if (pending.empty() && waiting.empty() && active.empty()) break;
            co_await Yield();
        }
    } catch (...) {
        error = std::current_exception();
    }
    // One failure ends the other running downloads too; bundles already committed stay in the
    // cache and need no second download. On success the list is empty and this does nothing.
    abortAll();
    if (error) std::rethrow_exception(error);
}

Task<void> RunDownloadSize(std::shared_ptr<Detail::OpState<std::int64_t>> state, std::vector<std::string> keys,
                           std::uint64_t epoch) {
    try {
        auto started = Started(epoch);
        co_await started;
        std::vector<BundleRecord> records;
        for (auto& b : RemoteBundlesOf(keys, MergeMode::Union)) records.push_back(b.record);
        // Cached and local bundles add nothing, so 0 means that the keys need no download.
        state->Complete(static_cast<std::int64_t>(ContentSystem::Cache().DownloadSize(records)));
    } catch (...) {
        FailOp(state, std::current_exception());
    }
}

Task<void> RunDownload(std::shared_ptr<Detail::OpState<bool>> state, std::vector<std::string> keys, MergeMode mode,
                       std::uint64_t epoch) {
    try {
        auto started = Started(epoch);
        co_await started;
        std::vector<RemoteBundle> needed;
        std::uint64_t total = 0;
        for (auto& b : RemoteBundlesOf(keys, mode)) {
            // Opening checks a cached bundle's CRC once per process; a bad one is deleted.
            if (ContentSystem::Cache().IsCached(b.record) && ContentSystem::Cache().Open(b.record)) continue;
            total += b.record.size;
            needed.push_back(std::move(b));
        }
        // The total is set before the first byte, so a caller can show it from the start. Bundles
        // found in the cache are not part of it.
        state->download = DownloadStatus{total, 0, false};
        // The progress callback holds the operation weakly, so it does not itself keep the state
        // alive.
        std::weak_ptr<Detail::OpState<bool>> weak = state;
        auto run = DownloadBundles(std::move(needed),
                                   [weak, total](std::uint64_t bytes) {
                                       auto s = weak.lock();
                                       if (!s) return;
                                       s->download.downloadedBytes = bytes;
                                       // The test avoids 0 / 0 when the total is 0. 16384 of 65536
                                       // bytes report 0.25.
                                       if (total > 0) s->ReportPercent(static_cast<float>(double(bytes) / double(total)));
                                   },
                                   epoch);
        co_await run;
        state->download = DownloadStatus{total, total, true};
        state->Complete(true);
    } catch (...) {
        FailOp(state, std::current_exception());
    }
}

// --- bundles and assets ---

Task<std::shared_ptr<const BundleArchive>> AcquireBundle(LocationPtr location, std::uint64_t epoch) {
    // Each successful call adds one reference to the bundle, which the caller must give back
    // through ReleaseBundle.
    const BundleRecord* found = S().locator.BundleOf(*location);
    if (!found) throw ProviderException("The location " + location->PrimaryKey() + " names no known bundle.", location);
    // Copied at once: found points into the locator, and the catalogue may be replaced during the
    // waits below.
    BundleRecord record = *found;
    std::string key = record.id + "@" + record.hash;
    if (auto it = S().bundles.find(key); it != S().bundles.end()) {
        ++it->second.refs;
        co_return it->second.archive;
    }
    std::shared_ptr<const BundleArchive> archive;
    if (record.remote) {
        // The cache deletes a file that fails its checks and returns null, so a damaged bundle
        // takes the same path as a missing one and is downloaded again.
        archive = ContentSystem::Cache().Open(record);
        if (!archive) {
            auto download = DownloadBundles({RemoteBundle{location, record}}, {}, epoch);
            co_await download;
            archive = ContentSystem::Cache().Open(record);
            if (!archive) throw ProviderException("The bundle " + record.id + " could not be opened.", location);
        }
    } else {
        std::string url = InternalIdOf(*location);
        auto request = co_await Fetch(url);
        const std::string& bytes = request->text();
        // Local bundles do not pass through the cache and its checks, so size and CRC are compared
        // here on each load from the streaming folder.
        if (bytes.size() != record.size || Crc32(bytes) != record.crc)
            throw ProviderException("The local bundle " + record.id + " does not match its catalogue record (size " +
                                        std::to_string(bytes.size()) + ").",
                                    location);
        try {
            archive = BundleArchive::Open(bytes);
        } catch (...) {
            throw ProviderException("The local bundle " + record.id + " is malformed.", location, std::current_exception());
        }
    }
    // A load begun before a reset must not put its archive into the new bundle map.
    CheckEpoch(epoch);
    auto& slot = S().bundles[key];
    // Another load may have brought in the same bundle during the waits. Its archive is then kept
    // and this one dropped, so all users share a single copy.
    if (!slot.archive) slot.archive = archive;
    ++slot.refs;
    co_return slot.archive;
}

// An unknown key is ignored. Erasing the entry drops the system's share of the archive; code that
// still holds the shared pointer keeps it alive.
void ReleaseBundle(const std::string& key) {
    auto it = S().bundles.find(key);
    if (it == S().bundles.end()) return;
    if (--it->second.refs <= 0) S().bundles.erase(it);
}

// What one asset load holds and gives back.
struct Holdings {
    // One entry per reference taken, repeats included: three assets from one bundle list its key
    // three times, matching the three counts.
    std::vector<std::string> bundleKeys;
    std::vector<Ref<Object>> assets;
    // The epoch in which the references were taken; GiveBack compares it with the present one.
    std::uint64_t epoch = 0;
    // Empties both lists, so a second call does nothing. That matters because a failed load may
    // give back at once and again when its handle is released.
    void GiveBack() {
        for (auto& asset : assets)
            if (asset) Object::DestroyImmediate(asset);
        assets.clear();
        // After a reset the bundle map holds counts of newer loads, which these old keys must not
        // lower.
        if (S().epoch == epoch)
            for (const auto& key : bundleKeys) ReleaseBundle(key);
        bundleKeys.clear();
    }
};

Task<std::string> ReadEntry(LocationPtr location, std::shared_ptr<Holdings> holdings, std::uint64_t epoch) {
    std::shared_ptr<const BundleArchive> first;
    // Every bundle the location depends on is acquired and held, but the entry itself is read from
    // the first one. Dependencies that are not bundles are passed over.
    for (const auto& dependency : location->Dependencies()) {
        const BundleRecord* record = S().locator.BundleOf(*dependency);
        if (!record) continue;
        // Built before the wait, after which record may no longer be valid.
        std::string key = record->id + "@" + record->hash;
        auto archive = co_await AcquireBundle(dependency, epoch);
        // Noted after the acquisition has succeeded, so GiveBack never releases a reference that
        // was not taken.
        holdings->bundleKeys.push_back(key);
        if (!first) first = archive;
    }
    if (!first) throw ProviderException("The location " + location->PrimaryKey() + " has no bundle.", location);
    std::string entry = InternalIdOf(*location);
    auto bytes = first->Find(entry);
    if (!bytes) throw ProviderException("The bundle has no entry " + entry + " for " + location->PrimaryKey() + ".", location);
    // Returned as a copy, so the text does not depend on the archive staying loaded.
    co_return std::string(*bytes);
}

// Bundle locations are never assets. When no type is asked for, or either type is a general one,
// the location fits; otherwise the recorded type must be the wanted one or derive from it.
bool TypeFits(const IResourceLocation& location, const System::Type* wanted) {
    if (location.ProviderId() == BundleProviderId) return false;
    const System::Type* recorded = location.ResourceType();
    if (!wanted || IsGeneralResourceType(wanted) || IsGeneralResourceType(recorded)) return true;
    return recorded == wanted || wanted->IsAssignableFrom(*recorded);
}

// The first location of `key` that the provider `providerId` reads; InvalidKeyException
// `missing` + key + "." when there is none.
LocationPtr LocateWithProvider(const std::string& key, std::string_view providerId, const char* missing) {
    for (const auto& l : S().locator.Locate(key))
        if (l->ProviderId() == providerId) return l;
    throw InvalidKeyException(missing + key + ".");
}

// Reads the templates a template or scene names by address, and theirs, once each.
Task<void> ReadNamedTemplates(std::string jsonText, std::shared_ptr<Holdings> holdings,
                              std::shared_ptr<std::vector<std::pair<std::string, std::string>>> out,
                              std::uint64_t epoch) {
    // Works through a list of addresses, adding those that each template names in turn. seen keeps
    // an address from being read twice, so templates that name each other end here too; Validate
    // refuses them later.
    std::vector<std::string> pending = TemplateReferences(jsonText);
    std::set<std::string> seen;
    while (!pending.empty()) {
        std::string address = pending.back();
        pending.pop_back();
        if (!seen.insert(address).second) continue;
        // Distinct addresses are counted: 256 pass and the next one fails the load, which bounds
        // what one asset can pull in.
        if (seen.size() > 256) throw ProviderException("Too many templates named by address.", nullptr);
        LocationPtr location =
            LocateWithProvider(address, ContentSystem::TemplateProviderId, "No template found for the address ");
        std::string text = co_await ReadEntry(location, holdings, epoch);
        for (auto& r : TemplateReferences(text)) pending.push_back(r);
        out->emplace_back(address, std::move(text));
    }
}

Task<void> RunAssetLoad(std::vector<std::string> keys, MergeMode mode, const System::Type* type,
                        std::function<Ref<Object>()> makeSettings, bool releaseOnFailure,
                        std::function<void(const Ref<Object>&)> each,
                        std::function<void(std::vector<Ref<Object>>, std::exception_ptr, std::function<void()>)> done,
                        std::shared_ptr<Detail::OpStateBase> state, std::uint64_t epoch) {
    // Shared, because the release callback set below outlives this coroutine.
    auto holdings = std::make_shared<Holdings>();
    holdings->epoch = epoch;
    std::exception_ptr error;
    try {
        auto started = Started(epoch);
        co_await started;
        std::vector<LocationPtr> locations;
        for (auto& l : LocateKeys(keys, mode))
            if (TypeFits(*l, type)) locations.push_back(l);
        // Cut after the type filter, so UseFirst gives the first location that fits the type, not
        // merely the first one found.
        if (mode == MergeMode::UseFirst && locations.size() > 1) locations.resize(1);
        if (locations.empty())
            throw InvalidKeyException("No location found for the key " + JoinKeys(keys) + " and the type " +
                                      (type ? type->FullName() : std::string("Object")) + ".");
        for (const auto& location : locations) {
            std::string bytes = co_await ReadEntry(location, holdings, epoch);
            auto templates = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
            if (location->ProviderId() == ContentSystem::TemplateProviderId) {
                auto read = ReadNamedTemplates(bytes, holdings, templates, epoch);
                co_await read;
            }
            CheckEpoch(epoch);
            auto it = S().providers.find(location->ProviderId());
            if (it == S().providers.end())
                throw ProviderException("No provider has the id " + location->ProviderId() + ".", location);
            // The templates are lent by plain pointer to a local, so a provider must be done with
            // them when it returns.
            ProvideRequest request{location, bytes, makeSettings, templates.get()};
            Ref<Object> asset;
            try {
                asset = it->second(request);
            } catch (const ProviderException&) {
                throw;
            } catch (const std::exception& e) {
                // Gives other exceptions the provider and the key, with the first one kept inside.
                // A ProviderException has its context already and passes unchanged.
                throw ProviderException("The provider " + location->ProviderId() + " could not read " +
                                            location->PrimaryKey() + ": " + e.what(),
                                        location, std::current_exception());
            }
            // Recorded before each is called, so an asset is still given back if that callback
            // throws.
            holdings->assets.push_back(asset);
            if (each) each(asset);
        }
    } catch (...) {
        error = std::current_exception();
    }
    // Without releaseOnFailure, assets made before the error stay alive until the handle is
    // released.
    if (error && releaseOnFailure) holdings->GiveBack();
    if (state->referenceCount() == 0) {
        // Given back while loading: nothing is kept.
        holdings->GiveBack();
        co_return;
    }
    // Set before done runs, because a completion callback may release the handle at once, and the
    // holdings would then have nobody to give them back.
    state->onReleased = [holdings] { holdings->GiveBack(); };
    if (error) {
        done({}, error, [state, error] { CallHandler(state, error); });
    } else {
        done(holdings->assets, nullptr, {});
    }
}

Task<void> RunInstantiate(std::shared_ptr<Detail::OpState<Ref<GameObject>>> state, std::string key,
                          Ref<Transform> parent, bool worldSpace, std::optional<Vector3> position,
                          std::optional<Quaternion> rotation, bool track, std::uint64_t epoch) {
    // The template is loaded through an ordinary asset load, whose handle is kept for as long as
    // the instance lives so that its bundles stay loaded.
    auto load = ContentSystem::LoadAssetAsync<GameObject>(key);
    try {
        Ref<GameObject> original = co_await load;
        CheckEpoch(epoch);
        // The caller released the handle during the load, so no instance is made and the template
        // is given back.
        if (state->referenceCount() == 0) {
            load.Release();
            co_return;
        }
        Ref<GameObject> instance;
        // The two InstantiateAsync overloads pass position and rotation together or not at all,
        // which is why testing position covers both. worldSpace has no effect in this branch.
        if (position)
            instance = parent ? Object::Instantiate(original, *position, *rotation, parent)
                              : Object::Instantiate(original, *position, *rotation);
        else
            instance = parent ? Object::Instantiate(original, parent, worldSpace) : Object::Instantiate(original);
        const void* identity = instance.Identity();
        // The closure owns the load handle. On release the tracking entry goes first, then the
        // instance, then the template it was made from.
        state->onReleased = [load, instance, identity] {
            S().instances.erase(identity);
            if (instance) Object::Destroy(instance);
            load.Release();
        };
        // The entry lets ReleaseInstance find the operation from the object alone.
        if (track) S().instances[identity] = InstanceRecord{state};
        state->Complete(instance);
    } catch (...) {
        auto error = std::current_exception();
        // A failed template load has already reported to the handler: the same error once.
        bool reported = load.state() && load.state()->error == error;
        load.Release();
        if (reported)
            state->Fail(error);
        else
            state->Fail(error, [state, error] { CallHandler(state, error); });
    }
}

Task<void> RunLoadScene(std::shared_ptr<Detail::OpState<SceneInstance>> state, std::string key, LoadSceneMode mode,
                        bool activate, int priority, std::uint64_t epoch) {
    auto holdings = std::make_shared<Holdings>();
    holdings->epoch = epoch;
    try {
        auto started = Started(epoch);
        co_await started;
        LocationPtr location = LocateWithProvider(key, ContentSystem::SceneProviderId, "No scene found for the key ");
        std::string bytes = co_await ReadEntry(location, holdings, epoch);
        auto templates = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
        auto read = ReadNamedTemplates(bytes, holdings, templates, epoch);
        co_await read;
        CheckEpoch(epoch);
        // Shared, since the builder registered below keeps the tree and runs later, when the scene
        // manager makes the scene. The key serves as name if the tree gives none.
        auto tree = std::make_shared<SceneTree>(ParseSceneTree(bytes, key, *templates));
        const std::string name = tree->name;
        SceneManager::RegisterSceneBuilder(name, [tree](Scene&) { BuildSceneTree(*tree); });
        auto operation = SceneManager::LoadSceneAsync(name, mode);
        if (!operation) throw ProviderException("The scene " + name + " could not be loaded.", location);
        operation->SetAllowSceneActivation(activate);
        operation->SetPriority(priority);
        // With activation held back the operation does not finish by itself, so 0.9 counts as
        // loaded. The operation is passed on in SceneInstance, through which the caller can allow
        // activation later.
        while (!operation->isDone() && !(!activate && operation->progress() >= 0.9f)) {
            state->ReportPercent(operation->progress());
            co_await Yield();
            CheckEpoch(epoch);
        }
        state->onReleased = [holdings] { holdings->GiveBack(); };
        // Released during the load: the bundles are given back now. The operation still completes,
        // as the scene has been made.
        if (state->referenceCount() == 0) holdings->GiveBack();
        state->Complete(SceneInstance{operation->scene(), operation});
    } catch (...) {
        // Given back at once: a failed scene load keeps no bundles until its handle is released.
        holdings->GiveBack();
        FailOp(state, std::current_exception());
    }
}

Task<void> RunUnloadScene(std::shared_ptr<Detail::OpState<SceneInstance>> state, OpHandle<SceneInstance> load,
                          bool autoRelease, std::uint64_t epoch) {
    try {
        co_await Yield();
        CheckEpoch(epoch);
        SceneInstance instance = load.Result();  // raises on a released handle
        if (!load.IsDone() || load.Status() != OpStatus::Succeeded)
            throw System::InvalidOperationException("Only a scene that has loaded can be unloaded.");
        auto operation = SceneManager::UnloadSceneAsync(instance.Scene);
        if (!operation) throw System::InvalidOperationException("The scene could not be unloaded.");
        while (!operation->isDone()) {
            state->ReportPercent(operation->progress());
            co_await Yield();
        }
        // The load's handle is released after the scene has gone, so the bundles stay held while
        // the scene's objects still exist.
        if (autoRelease) load.Release();
        state->Complete(SceneInstance{instance.Scene, operation});
    } catch (...) {
        FailOp(state, std::current_exception());
    }
}

} // namespace

// --- the public face ---

ResourceLocator& ContentSystem::Locator() { return S().locator; }

// Makes the cache on first use and again when the persistent path changes. The returned reference
// ends with the old cache, so the coroutines ask for it afresh instead of holding it over a wait.
ContentCache& ContentSystem::Cache() {
    auto& s = S();
    fs::path root = fs::path(Application::persistentDataPath()) / "ContentCache";
    if (!s.cache || s.cache->root() != root) s.cache = std::make_unique<ContentCache>(root);
    return *s.cache;
}

bool ContentSystem::IsInitialized() { return S().initialized; }

OpHandle<std::string> ContentSystem::Initialize(bool autoReleaseHandle) {
    auto& s = S();
    // Shares the running or finished operation. A failed one, or one without references, falls
    // through and is replaced by a new initialisation.
    if (s.init && s.init->referenceCount() > 0 && !(s.init->isDone() && s.init->status == OpStatus::Failed)) {
        // Initialised (or initialising): the same operation, one more reference.
        auto handle = OpHandle<std::string>(s.init);
        s.init->AddRef();
        if (autoReleaseHandle) {
            auto state = s.init;
            // A finished operation will not finish again to trigger the release, so the extra
            // reference goes in a later Update, which leaves the caller time to read the handle.
            // An unfinished one is released on completion.
            if (state->isDone()) {
                System::Threading::Tasks::PlayerLoop::Current().AddAction(
                    System::Threading::Tasks::PlayerLoopTiming::Update, [state] {
                        state->ReleaseRef();
                        return false;
                    });
            } else {
                state->AddCompleted([](OpHandle<std::string> h) { h.Release(); });
            }
        }
        return handle;
    }
    auto handle = OpHandle<std::string>::Create("InitializationOperation");
    handle.SetAutoRelease(autoReleaseHandle);
    s.init = handle.state();
    // The system holds one reference of its own, so later calls can share the operation.
    s.init->AddRef();
    RunInitialize(handle.state(), s.epoch).Forget();
    return handle;
}

OpHandle<std::string> ContentSystem::LoadContentCatalogAsync(std::string url, bool autoReleaseHandle) {
    // The handle's name may end up in messages, so it takes the SafeUrl form; the load itself gets
    // the full address.
    auto handle = OpHandle<std::string>::Create("LoadContentCatalog(" + WebRequest::SafeUrl(url) + ")");
    handle.SetAutoRelease(autoReleaseHandle);
    RunLoadCatalogue(handle.state(), std::move(url), S().epoch).Forget();
    return handle;
}

OpHandle<std::vector<std::string>> ContentSystem::CheckForCatalogUpdates(bool autoReleaseHandle) {
    auto handle = OpHandle<std::vector<std::string>>::Create("CheckCatalogsOperation");
    handle.SetAutoRelease(autoReleaseHandle);
    RunCheckUpdates(handle.state(), S().epoch).Forget();
    return handle;
}

OpHandle<std::vector<std::string>> ContentSystem::UpdateCatalogs(std::vector<std::string> ids, bool autoReleaseHandle) {
    auto handle = OpHandle<std::vector<std::string>>::Create("UpdateCatalogsOperation");
    handle.SetAutoRelease(autoReleaseHandle);
    RunUpdateCatalogs(handle.state(), std::move(ids), S().epoch).Forget();
    return handle;
}

OpHandle<std::int64_t> ContentSystem::GetDownloadSizeAsync(std::string key) {
    return GetDownloadSizeAsync(std::vector<std::string>{std::move(key)});
}

OpHandle<std::int64_t> ContentSystem::GetDownloadSizeAsync(std::vector<std::string> keys) {
    auto handle = OpHandle<std::int64_t>::Create("GetDownloadSize(" + JoinKeys(keys) + ")");
    RunDownloadSize(handle.state(), std::move(keys), S().epoch).Forget();
    return handle;
}

OpHandle<bool> ContentSystem::DownloadDependenciesAsync(std::string key, bool autoReleaseHandle) {
    return DownloadDependenciesAsync(std::vector<std::string>{std::move(key)}, MergeMode::Union, autoReleaseHandle);
}

OpHandle<bool> ContentSystem::DownloadDependenciesAsync(std::vector<std::string> keys, MergeMode mode,
                                                        bool autoReleaseHandle) {
    auto handle = OpHandle<bool>::Create("DownloadDependencies(" + JoinKeys(keys) + ")");
    handle.SetAutoRelease(autoReleaseHandle);
    RunDownload(handle.state(), std::move(keys), mode, S().epoch).Forget();
    return handle;
}

void ContentSystem::SetMaxConcurrentDownloads(int count) {
    // With a limit of 0 DownloadBundles would start nothing while its queue stayed full, and its
    // loop would never end.
    if (count <= 0) throw System::ArgumentOutOfRangeException("count");
    S().maxDownloads = count;
}

int ContentSystem::MaxConcurrentDownloads() { return S().maxDownloads; }

OpHandle<std::vector<LocationPtr>> ContentSystem::LoadResourceLocationsAsync(std::string key) {
    auto handle = OpHandle<std::vector<LocationPtr>>::Create("LoadResourceLocations(" + key + ")");
    // Held weakly: when the handle has gone by the next Update, there is nobody to answer and the
    // look-up is skipped. This operation does not start an initialisation. A key without locations
    // completes with an empty list.
    std::weak_ptr<Detail::OpState<std::vector<LocationPtr>>> weak = handle.state();
    System::Threading::Tasks::PlayerLoop::Current().AddAction(
        System::Threading::Tasks::PlayerLoopTiming::Update, [weak, key = std::move(key)] {
            auto state = weak.lock();
            if (!state || state->referenceCount() == 0) return false;
            // A look-up before any catalogue is the caller's error, raised to it alone.
            if (S().locator.CatalogueIds().empty())
                state->Fail(std::make_exception_ptr(
                    System::InvalidOperationException("The content system has no catalogue loaded.")));
            else
                state->Complete(S().locator.Locate(key));
            return false;
        });
    return handle;
}

// The meeting point of the typed loads and the untyped RunAssetLoad: what depends on the asset
// type comes in through makeSettings, each and done.
void ContentSystem::StartAssetLoad(std::vector<std::string> keys, MergeMode mode, const System::Type* type,
                                   std::function<Ref<Object>()> makeSettings, bool releaseOnFailure,
                                   std::function<void(const Ref<Object>&)> each, AssetsDone done,
                                   std::shared_ptr<Detail::OpStateBase> state) {
    RunAssetLoad(std::move(keys), mode, type, std::move(makeSettings), releaseOnFailure, std::move(each),
                 std::move(done), std::move(state), S().epoch)
        .Forget();
}

OpHandle<Ref<GameObject>> ContentSystem::InstantiateAsync(std::string key, Ref<Transform> parent,
                                                          bool instantiateInWorldSpace, bool trackHandle) {
    auto handle = OpHandle<Ref<GameObject>>::Create("Instantiate(" + key + ")");
    RunInstantiate(handle.state(), std::move(key), std::move(parent), instantiateInWorldSpace, std::nullopt,
                   std::nullopt, trackHandle, S().epoch)
        .Forget();
    return handle;
}

OpHandle<Ref<GameObject>> ContentSystem::InstantiateAsync(std::string key, Vector3 position, Quaternion rotation,
                                                          Ref<Transform> parent, bool trackHandle) {
    auto handle = OpHandle<Ref<GameObject>>::Create("Instantiate(" + key + ")");
    // The true for world space is a filler: RunInstantiate does not read it when a position is
    // given.
    RunInstantiate(handle.state(), std::move(key), std::move(parent), true, position, rotation, trackHandle, S().epoch)
        .Forget();
    return handle;
}

bool ContentSystem::ReleaseInstance(const Ref<GameObject>& instance) {
    // Instances made without tracking, and those already released, are not in the map and give
    // false.
    auto it = S().instances.find(instance.Identity());
    if (!instance.Identity() || it == S().instances.end()) return false;
    // Copied before the erase, which would otherwise drop the record's hold on the state. The last
    // ReleaseRef sets off the clean-up that RunInstantiate installed, whose own erase then finds
    // nothing.
    auto state = it->second.state;
    S().instances.erase(it);
    // The instance goes with its operation's last reference.
    while (state->referenceCount() > 0) state->ReleaseRef();
    return true;
}

OpHandle<SceneInstance> ContentSystem::LoadSceneAsync(std::string key, LoadSceneMode mode, bool activateOnLoad,
                                                      int priority) {
    auto handle = OpHandle<SceneInstance>::Create("LoadScene(" + key + ")");
    RunLoadScene(handle.state(), std::move(key), mode, activateOnLoad, priority, S().epoch).Forget();
    return handle;
}

OpHandle<SceneInstance> ContentSystem::UnloadSceneAsync(OpHandle<SceneInstance> sceneLoad, bool autoReleaseHandle) {
    auto handle = OpHandle<SceneInstance>::Create("UnloadScene");
    // autoReleaseHandle concerns the handle of the scene's load, not the one returned here, which
    // the caller still has to release.
    RunUnloadScene(handle.state(), std::move(sceneLoad), autoReleaseHandle, S().epoch).Forget();
    return handle;
}

void ContentSystem::SetWebRequestOverride(WebRequestOverride hook) { S().override = std::move(hook); }
const ContentSystem::WebRequestOverride& ContentSystem::GetWebRequestOverride() { return S().override; }
void ContentSystem::SetInternalIdTransform(InternalIdTransform transform) { S().transform = std::move(transform); }
const ContentSystem::InternalIdTransform& ContentSystem::GetInternalIdTransform() { return S().transform; }
// An empty handler brings back the default, which logs the error.
void ContentSystem::SetExceptionHandler(ExceptionHandler handler) { S().handler = std::move(handler); }

void ContentSystem::RegisterProvider(std::string id, AssetProvider provider) {
    if (id.empty() || !provider) throw System::ArgumentException("A provider needs an id and a function.", "provider");
    // Replaces a provider that has the same id, built-in ones included. Loads look the provider up
    // per asset, so one already running may use the new one.
    S().providers[std::move(id)] = std::move(provider);
}

void ContentSystem::ResetForTests() {
    auto& s = S();
    // Moved on first, so that operations still waiting see another epoch when they resume and stop
    // before touching the state cleared below. downloading is left alone, as each InFlight removes
    // its own mark.
    ++s.epoch;
    s.locator.Clear();
    s.cache.reset();
    s.init.reset();
    s.initialized = false;
    s.builtInId.clear();
    s.catalogues.clear();
    s.bundles.clear();
    s.instances.clear();
    s.override = nullptr;
    s.transform = nullptr;
    s.handler = nullptr;
    // Drops providers added by callers; the built-in ones are then put back.
    s.providers.clear();
    RegisterBuiltInProviders(s.providers);
    s.maxDownloads = 16;
}

} // namespace Engine
