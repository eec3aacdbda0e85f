/*
 * Brings the game's content and code up to date behind the launcher screen, then hands over to the
 * bootstrap scene. The first Update starts a pass through UpdateAndRun, and RunPass picks the
 * remote or the built-in road from the bridge's answer; the two meet in
 * DownloadDependenciesAndConfig and LoadCode. A step that throws is caught by its road, which
 * passes the error to FailPass, and the false that comes back keeps EnterBoostrap from running.
 * _passRunning admits one pass at a time, while _progress carries download and loading figures to
 * the slider in Update.
 */
#include "launcher/ResourceUpdater/PreSceneLoadInitializer.h"

#include <exception>
#include <functional>
#include <map>
#include <span>

#include "core/Log/CommonLog.h"
#include "diagnostics/Log/LogConsole.h"
#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/HotUpdate/CodeLoader.h"
#include "engine/Math.h"
#include "engine/Resources.h"
#include "engine/Scene.h"
#include "launcher/LurnJson/JsonParser.h"
#include "launcher/PackageConfig/PackageConfigUtil.h"
#include "launcher/ResourceUpdater/VersionUtils.h"
#include "runtime/Base64.h"
#include "runtime/Exception.h"
#include "runtime/Format.h"
#include "runtime/Text.h"
#include "runtime/Type.h"

namespace ResourceUpdater {

using ModuleRuntime::Log::CommonLog;
using ModuleRuntime::PackageConfig::PackageConfigUtil;
using System::String;
namespace Tasks = System::Threading::Tasks;

namespace {

constexpr Engine::Color Yellow = Engine::Color::yellow();
constexpr Engine::Color Green = Engine::Color::green();
constexpr Engine::Color Magenta = Engine::Color::magenta();

// Any status other than the two final ones, such as that of an operation still running, prints as
// "None".
const char* StatusName(Engine::OpStatus status) {
    switch (status) {
    case Engine::OpStatus::Succeeded: return "Succeeded";
    case Engine::OpStatus::Failed: return "Failed";
    default: return "None";
    }
}

std::string ErrorText(const std::exception_ptr& error) { return System::ExceptionText(error); }


bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
    // Keeps text[i] inside the string in the loop below; a text shorter than the prefix cannot
    // start with it.
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

bool IsWebAddress(std::string_view url) { return StartsWithIgnoreCase(url, "http://") || StartsWithIgnoreCase(url, "https://"); }

// The assemblies this process loaded, by content key: the hash of their bytes. Libraries are
// never unloaded, so a later pass (a retry after a failure further on) takes the same bytes
// as loaded instead of having them refused as a second library of that name.
std::map<std::string, std::size_t>& LoadedAssemblies() {
    // Built on first use and kept for the life of the process, like the libraries it describes. It
    // is not a member because a new or cloned component must still see what is already loaded.
    static std::map<std::string, std::size_t> loaded;
    return loaded;
}

// Waits for an operation without raising its error: the caller reads the status.
template <class T>
Tasks::Task<> Settle(Engine::OpHandle<T> handle) {
    // The error is swallowed here, so each caller must look at the operation's status before it
    // uses the result.
    try {
        co_await handle;
    } catch (...) {
    }
}

} // namespace

// ---- start and frames

void PreSceneLoadInitializer::Start() {
    // The bridge is made in Start so that it is there when the first Update begins a pass and
    // UpdateAndRun asks it whether to skip the hot update.
    HotUpdateBridgeHandle::RegisterHostMessages();
    auto handleObject = Engine::GameObject::Create(HotUpdateBridgeHandle::ObjectName);
    _hotUpdateBridge = handleObject->AddComponent<HotUpdateBridgeHandle>();
}

void PreSceneLoadInitializer::Update() {
    // The steps only write _progress; this is the one place that moves the slider, so what it
    // shows follows at the next Update.
    if (progressSlider) progressSlider->SetValue(_progress);
    // The flag is set before the call, so later frames do not start another pass. Retries come
    // through UpdateAndRun itself and do not touch it.
    if (!_bridgeInited) {
        _bridgeInited = true;
        UpdateAndRun();
    }
}

void PreSceneLoadInitializer::UpdateAndRun() {
    // One pass at a time: a second one would race the first for the panels and the content.
    if (_passRunning) return;
    _passRunning = true;
    // The bridge is asked anew for each pass, so a retry can take the other road. Without a bridge
    // the remote road is taken.
    const bool skip = _hotUpdateBridge && _hotUpdateBridge->SkipHotUpdate();
    RunPass(skip).Forget();
}

void PreSceneLoadInitializer::Exit() { ExitAsync().Forget(); }

Tasks::Task<> PreSceneLoadInitializer::RunPass(bool skipHotUpdate) {
    // The coroutine holds its own reference across the waits, since the frame that called it has
    // long returned by then.
    auto self = Self();
    std::exception_ptr error;
    try {
        if (skipHotUpdate)
            co_await self->UpdateCurrentCatalogAssetsAndEnterGame();
        else
            co_await self->UpdateRemoteCatalogAssetsAndEnterGame();
    } catch (...) {
        error = std::current_exception();
    }
    // The flag is cleared on success and on failure alike, otherwise UpdateAndRun would ignore the
    // retry button for good. The reference is tested first because the component may be gone after
    // the waits.
    if (self) self->_passRunning = false;
    if (error) std::rethrow_exception(error);
}

Tasks::Task<> PreSceneLoadInitializer::UpdateRemoteCatalogAssetsAndEnterGame() {
    auto self = Self();
    const bool ok = co_await self->UpdateRemoteCatalogAssets();
    // A false result means that the road has already put up the retry or the update panel, so
    // nothing more is shown here.
    if (ok) co_await self->EnterBoostrap();
}

Tasks::Task<> PreSceneLoadInitializer::UpdateCurrentCatalogAssetsAndEnterGame() {
    auto self = Self();
    const bool ok = co_await self->UpdateCurrentCatalogAssets();
    if (ok) co_await self->EnterBoostrap();
}

void PreSceneLoadInitializer::SetStatus(const char* text) {
    if (statusText) statusText->SetText(std::string(text));
}

void PreSceneLoadInitializer::SetPanel(Engine::Ref<Engine::GameObject>& panel, bool active) {
    if (panel) panel->SetActive(active);
}

// ---- the two roads

Tasks::Task<bool> PreSceneLoadInitializer::UpdateRemoteCatalogAssets() {
    // Returns true only when content and code are all loaded. An early false comes from a missing
    // application record or a version mismatch, each with its own panel; a thrown error goes
    // through FailPass.
    auto self = Self();
    CommonLog::Log("start update remote catalog assets...", Magenta);
    std::exception_ptr error;
    try {
        if (Engine::Application::internetReachability() == Engine::NetworkReachability::NotReachable)
            throw System::Exception("Internet Reachability Not Reachable");

        auto record = co_await self->LoadStreamingAppInfoAsync();
        // LoadStreamingAppInfoAsync has already logged the reason and shown the retry panel, so
        // FailPass and its delay are passed over.
        if (!record) co_return false;
        self->_appInfo = record;

        // Probes with a 2 second timeout and 2000 ms between tries, and comes back only with a
        // definite answer. A sign file that is absent puts the launcher in pre-test mode.
        const bool signExists = co_await VersionUtils::CheckRemoteFileExistsWithRetryAsync(
            record->remoteVersionSignPath.value_or(std::string()), 2, 2000);
        self->_isInPreTest = !signExists;
        Engine::Debug::Log(String::Format("Pre test: {0}", self->_isInPreTest));

        // Must come before remoteBuildInfoPath and catalogUrl are read below, because it rewrites
        // both in the record.
        self->PreTestFix(*record);
        self->SetPanel(self->retryPanel, false);
        ModuleRuntime::MonoSingleton<ModuleRuntime::Log::LogConsole>::Instance()->SetEnabled(record->useLogConsole);
        CommonLog::Log("streaming version loaded");

        auto build = co_await VersionUtils::DownloadRemoteBuildInfoAsync(record->remoteBuildInfoPath.value_or(std::string()),
                                                                         2000);
        CommonLog::Log("remote version loaded");
        CommonLog::Log("version check result, streamingAppInfo.appVersion:" + record->appVersion.value_or(std::string()) +
                       " remoteBuildInfo.appVersion:" + (build ? build->appVersion.value_or(std::string()) : std::string()));
        // A local record without a version is an error and ends on the retry panel, while a
        // missing or different remote version leads to the update panel.
        if (!record->appVersion) throw System::NullReferenceException();
        // The versions are compared as plain text for equality, without ordering: "1.2" and
        // "1.2.0" differ, and a remote version lower than the local one also asks for an update.
        if (!build || !build->appVersion || *build->appVersion != *record->appVersion) {
            self->SetPanel(self->updateAppPanel, true);
            co_return false;
        }
        CommonLog::Log("app version check success, streamingAppInfo.appVersion:" + *record->appVersion);

        co_await InitAddressableCatalog(record->catalogUrl.value_or(std::string()));

        // Runs after the catalogue is initialized, and the catalogues it names are replaced before
        // the download size is asked for, so that the size is worked out from the current ones.
        auto updates = co_await CheckForCatalogUpdatesAsync();
        if (updates && !updates->empty()) {
            self->SetStatus("Check updating");
            co_await UpdateCatalogsAsync(*updates);
        }

        co_await self->DownloadDependenciesAndConfig();
        co_await self->LoadCode();
    } catch (...) {
        error = std::current_exception();
    }
    // FailPass is awaited here and not in the handler, because C++ does not allow co_await inside
    // a catch block. The other coroutines that store an exception_ptr and act on it later do so
    // for the same reason or to clean up first.
    if (error) co_return co_await self->FailPass(error);
    CommonLog::Log("All Updating finished");
    co_return true;
}

Tasks::Task<bool> PreSceneLoadInitializer::UpdateCurrentCatalogAssets() {
    // Needs no application record: there is no reachability check, sign probe or version
    // comparison on this road, and the catalogue step gets no address.
    auto self = Self();
    CommonLog::Log("start update current catalog assets...", Magenta);
    std::exception_ptr error;
    try {
        self->SetPanel(self->retryPanel, false);
        CommonLog::Log("streaming version loaded");
        co_await InitAddressableCatalog(std::nullopt);
        co_await self->DownloadDependenciesAndConfig();
        // The console switch comes from the package settings here, so it waits until
        // DownloadDependenciesAndConfig has run PackageConfigUtil::Init. The remote road takes it
        // from the application record and can set it earlier.
        ModuleRuntime::MonoSingleton<ModuleRuntime::Log::LogConsole>::Instance()->SetEnabled(
            PackageConfigUtil::IsUseLogConsole());

        co_await self->LoadCode();
    } catch (...) {
        error = std::current_exception();
    }
    if (error) co_return co_await self->FailPass(error);
    CommonLog::Log("All Updating finished");
    co_return true;
}

// Steps both roads take once the catalogues are current: the dependencies when any are left
// to download, then the package settings.
Tasks::Task<void> PreSceneLoadInitializer::DownloadDependenciesAndConfig() {
    auto self = Self();
    // A size of 0 means that nothing is left to fetch, and the download with its status text is
    // skipped. A failed query throws instead, so it is not mistaken for 0.
    const std::int64_t size = co_await GetDownloadInfoAsync();
    if (size > 0) {
        self->SetStatus("Download dependency");
        co_await self->DownloadDependenciesAsync();
    }
    co_await PackageConfigUtil::Init();
}

// The last steps of both roads: metadata, then the libraries in order.
Tasks::Task<void> PreSceneLoadInitializer::LoadCode() {
    auto self = Self();
    self->SetStatus("Load metadata for AOT assemblies");
    // Metadata must be complete before the first assembly is loaded; an exception here leaves
    // LoadCode before LoadHotUpdateAssemblies is reached.
    self->_progress = co_await self->LoadMetadataForAOTAssemblies();
    self->SetStatus("Load assemblies");
    self->_progress = co_await self->LoadHotUpdateAssemblies();
    self->SetStatus("All finished");
    self->_appInfo.reset();
}

Tasks::Task<bool> PreSceneLoadInitializer::FailPass(std::exception_ptr error) {
    // Returns false in every case, so a road can hand the result straight on. It starts no new
    // pass: it waits 2 seconds and shows the retry panel. _passRunning is still set during that
    // wait, so a call of UpdateAndRun in the meantime is ignored.
    auto self = Self();
    CommonLog::Error(String::Format("Resource update failed: {0}", ErrorText(error)));
    CommonLog::Log("Retrying resource update in 2 seconds...", Yellow);
    co_await Tasks::Delay(2.0);
    self->SetPanel(self->retryPanel, true);
    co_return false;
}

Tasks::Task<std::shared_ptr<PreSceneLoadInitializer::AppInfo>> PreSceneLoadInitializer::LoadStreamingAppInfoAsync() {
    // Used by the remote road and by ExitAsync. An empty text or a null record gives null with the
    // retry panel already shown; an exception from the read or the parser is left to the caller.
    auto self = Self();
    const std::string text = co_await PackageConfigUtil::DownloadText(PackageConfigUtil::StreamingAppInfoPath());
    if (text.empty()) {
        CommonLog::Error("Local package info is empty喵！");
        self->SetPanel(self->retryPanel, true);
        co_return nullptr;
    }
    std::shared_ptr<AppInfo> record = LurnJson::FromJson<AppInfo>(text);
    if (!record) {
        CommonLog::Error("Failed to parse local package info喵！");
        self->SetPanel(self->retryPanel, true);
        co_return nullptr;
    }
    co_return record;
}

// ---- content steps

Tasks::Task<> PreSceneLoadInitializer::InitAddressableCatalog(std::optional<std::string> catalogUrl) {
    CommonLog::Log("Launch: Remote catalog initializing... catalogUrl:" + catalogUrl.value_or(std::string()), Yellow);
    try {
        // Initialization has to finish before an extra catalogue can be loaded. With no address
        // given, the content system stays with what Initialize set up.
        auto init = Engine::ContentSystem::Initialize();
        co_await init;
        if (catalogUrl) {
            auto load = Engine::ContentSystem::LoadContentCatalogAsync(*catalogUrl);
            co_await load;
        }
        CommonLog::Log("Launch: Remote catalog initialized,", Yellow);
    } catch (...) {
        CommonLog::Error(String::Format("InitAddressableCatalog failed: {0}", ErrorText(std::current_exception())));
        // The error is logged for its step and passed on, so the road still fails; the steps below
        // follow the same pattern.
        throw;
    }
}

Tasks::Task<std::optional<std::vector<std::string>>> PreSceneLoadInitializer::CheckForCatalogUpdatesAsync() {
    try {
        CommonLog::Log("Checking for catalog updates...", Yellow);
        auto check = Engine::ContentSystem::CheckForCatalogUpdates(true);
        // The state is taken before the wait because the outcome is read through it and not
        // through the handle, which gives itself back.
        auto state = check.state();
        co_await Settle(check);
        // Read at once: the operation releases itself after this resumption.
        const auto status = state->status;
        const auto failure = state->error;
        std::optional<std::vector<std::string>> result = state->result;
        // Settle has hidden the operation's error, so the failure is turned back into an exception
        // here. The handler below logs it a second time under the method's name.
        if (status != Engine::OpStatus::Succeeded) {
            const std::string text = String::Format("Check for catalog updates failed: {0}", ErrorText(failure));
            CommonLog::Error(text);
            throw System::Exception(text);
        }
        if (result && !result->empty())
            CommonLog::Log(String::Format("Detected {0} catalogs to update.", static_cast<int>(result->size())), Yellow);
        else
            CommonLog::Log("No catalogs need to be updated.", Green);
        co_return result;
    } catch (...) {
        CommonLog::Error(String::Format("CheckForCatalogUpdatesAsync failed: {0}", ErrorText(std::current_exception())));
        throw;
    }
}

Tasks::Task<std::vector<std::string>> PreSceneLoadInitializer::UpdateCatalogsAsync(std::vector<std::string> ids) {
    try {
        CommonLog::Log("Updating catalogs...", Yellow);
        // Takes the same course as the check above: automatic release, state taken first, status
        // read right after the wait.
        auto update = Engine::ContentSystem::UpdateCatalogs(ids, true);
        auto state = update.state();
        co_await Settle(update);
        const auto status = state->status;
        const auto failure = state->error;
        // A success without a list counts as an empty list; the caller waits for the update but
        // does not use the ids.
        std::vector<std::string> result = state->result ? *state->result : std::vector<std::string>();
        if (status != Engine::OpStatus::Succeeded) {
            const std::string text = String::Format("Update catalogs failed: {0}", ErrorText(failure));
            CommonLog::Error(text);
            throw System::Exception(text);
        }
        CommonLog::Log("Catalogs updated successfully!", Green);
        co_return result;
    } catch (...) {
        CommonLog::Error(String::Format("UpdateCatalogsAsync failed: {0}", ErrorText(std::current_exception())));
        throw;
    }
}

Tasks::Task<std::int64_t> PreSceneLoadInitializer::GetDownloadInfoAsync() {
    try {
        auto query = Engine::ContentSystem::GetDownloadSizeAsync(std::string(RemoteKey));
        auto state = query.state();
        co_await Settle(query);
        if (state->status == Engine::OpStatus::Succeeded && state->result) {
            // The size is copied out before Release, after which the operation's result must not
            // be relied on.
            const std::int64_t size = *state->result;
            CommonLog::Log("GetDownloadInfo success");
            query.Release();
            co_return size;
        }
        const std::string text = String::Format("GetDownloadSizeAsync failed: {0}", ErrorText(state->error));
        CommonLog::Error(text);
        throw System::Exception(text);
    } catch (...) {
        CommonLog::Error(String::Format("GetDownloadInfoAsync failed: {0}", ErrorText(std::current_exception())));
        throw;
    }
}

Tasks::Task<> PreSceneLoadInitializer::DownloadDependenciesAsync() {
    auto self = Self();
    CommonLog::Log("begin DownloadDependencies");
    // The false keeps the operation from releasing itself: the loop polls the handle, and its
    // status and error are read after it has finished. Release is therefore this method's duty.
    auto download = Engine::ContentSystem::DownloadDependenciesAsync(std::string(RemoteKey), false);
    std::exception_ptr error;
    try {
        // Yields between polls so that frames keep running and Update can move the slider. A
        // download already done on entry goes straight to the status check.
        while (!download.IsDone()) {
            self->UpdateDownloadProgressUI(download.GetDownloadStatus());
            co_await Tasks::Yield();
        }
        if (download.Status() == Engine::OpStatus::Succeeded)
            CommonLog::Log("Resource download succeeded!", Green);
        else
            throw System::Exception(
                String::Format("DownloadDependenciesAsync failed: {0}", ErrorText(download.OperationException())));
    } catch (...) {
        error = std::current_exception();
        // A checksum mismatch only adds a log line; the error is rethrown below like any other and
        // fails the pass.
        if (System::ExceptionMessage(error, "").find("CRC Mismatch") != std::string::npos)
            CommonLog::Log("CRC Mismatch detected, retrying download... " + ErrorText(error), Yellow);
    }
    // Done for success and failure, and before the rethrow, which would otherwise skip it.
    if (download.IsValid()) download.Release();
    if (error) std::rethrow_exception(error);
}

void PreSceneLoadInitializer::UpdateDownloadProgressUI(const Engine::DownloadStatus& status) {
    // Percent is a fraction, scaled only for the log: 0.256 is printed as 25.6% and stored in
    // _progress as 0.256.
    const float percent = status.Percent();
    CommonLog::Log(String::Format("Downloading... {0:F1}%", percent * 100));
    _progress = percent;
}

// ---- metadata and code

namespace {
// A label's locations that failed to load: the error line, the operation given back, and the
// pass fails.
template <class Handle>
[[noreturn]] void FailLookup(Handle& operation, std::string_view format) {
    // The error text is built while the operation is still held, because Release comes before the
    // throw.
    const std::string text = String::Format(format, ErrorText(operation.OperationException()));
    CommonLog::Error(text);
    operation.Release();
    throw System::Exception(text);
}
} // namespace

Tasks::Task<float> PreSceneLoadInitializer::LoadMetadataForAOTAssemblies() {
    auto self = Self();
    CommonLog::Log("开始加载 StrippedAOTDll 资源...", Yellow);
    auto locations = Engine::ContentSystem::LoadResourceLocationsAsync(StrippedAOTDllLabel);
    CommonLog::Log(String::Format("StrippedAOTDll handle status: {0}", StatusName(locations.Status())), Yellow);
    CommonLog::Log(String::Format("StrippedAOTDll handle is done: {0}", locations.IsDone()), Yellow);
    // A failed lookup does not throw here; OnStrippedAOTDllLoaded reads the status and decides.
    co_await Settle(locations);
    co_return co_await self->OnStrippedAOTDllLoaded(locations);
}

Tasks::Task<float> PreSceneLoadInitializer::OnStrippedAOTDllLoaded(LocationsHandle operation) {
    auto self = Self();
    CommonLog::Log(String::Format("OnStrippedAOTDllLoaded - Status: {0}", StatusName(operation.Status())), Yellow);
    // Code must not run without its metadata: the pass fails.
    if (operation.Status() != Engine::OpStatus::Succeeded) FailLookup(operation, "加载StrippedAOTDll资源定位信息失败: {0}");
    const auto result = operation.state()->result;
    // A success without a result counts as no locations: the key list stays empty, nothing is
    // loaded and the pass goes on.
    const std::size_t count = result ? result->size() : 0;
    CommonLog::Log(String::Format("StrippedAOTDll locations count: {0}", static_cast<int>(count)), Yellow);
    std::vector<std::string> keys;
    if (result) {
        for (const auto& location : *result) {
            const System::Type* type = location->ResourceType();
            CommonLog::Log(String::Format("Found location: {0}, Type: {1}", location->PrimaryKey(),
                                          type ? type->FullName() : std::string()),
                           Yellow);
            // Every location under the label is logged, but only keys ending in ".bytes" are
            // loaded. The test is case-sensitive, so "A.dll.bytes" is taken and "A.dll.BYTES" is
            // not.
            if (location->PrimaryKey().ends_with(".bytes")) keys.push_back(location->PrimaryKey());
        }
    }
    co_return co_await self->LoadAllBytesFiles(std::move(keys), true);
}

Tasks::Task<float> PreSceneLoadInitializer::LoadHotUpdateAssemblies() {
    auto self = Self();
    CommonLog::Log("开始加载 HotUpdateDll 资源...", Yellow);
    auto locations = Engine::ContentSystem::LoadResourceLocationsAsync(HotUpdateDllLabel);
    co_await Settle(locations);
    CommonLog::Log(String::Format("HotUpdateDll handle status: {0}", StatusName(locations.Status())), Yellow);
    CommonLog::Log(String::Format("HotUpdateDll handle is done: {0}", locations.IsDone()), Yellow);
    co_return co_await self->OnHotUpdateDllLoaded(locations);
}

Tasks::Task<float> PreSceneLoadInitializer::OnHotUpdateDllLoaded(LocationsHandle operation) {
    auto self = Self();
    CommonLog::Log(String::Format("OnHotUpdateDllLoaded - Status: {0}", StatusName(operation.Status())), Yellow);
    if (operation.Status() != Engine::OpStatus::Succeeded) FailLookup(operation, "加载HotUpdateDll资源定位信息失败: {0}");
    // The lookup only proves that the label can be resolved. What gets loaded is the fixed
    // AssemblyKeys list in its written order, Config, Proto, ProjectRuntime, so a new assembly has
    // to be added there.
    co_return co_await self->LoadAllBytesFiles(AssemblyKeys, false);
}

Tasks::Task<float> PreSceneLoadInitializer::LoadAllBytesFiles(std::vector<std::string> keys, bool isMetadata) {
    // Loads the keys one after another, each finished before the next begins, which keeps the
    // list's order. The first failure throws and leaves the remaining keys untouched.
    auto self = Self();
    CommonLog::Log(String::Format("开始加载 {0} 文件，数量: {1}", isMetadata ? StrippedAOTDllLabel : HotUpdateDllLabel,
                                  static_cast<int>(keys.size())),
                   Yellow);
    // Each file gets an equal share: three assemblies give steps of 1/3, four files 0.25. An empty
    // list would divide by zero, so it gets 0.
    const float step = keys.empty() ? 0.0f : 1.0f / static_cast<float>(keys.size());
    for (const std::string& key : keys) {
        CommonLog::Log("尝试加载文件: " + key, Yellow);
        auto load = Engine::ContentSystem::LoadAssetAsync<Engine::TextAsset>(key);
        auto state = load.state();
        co_await Settle(load);
        // Three things must hold: the operation succeeded, it has a result, and the reference in
        // that result is not null. The last two cases may carry no error, hence the "no asset"
        // text.
        if (state->status != Engine::OpStatus::Succeeded || !state->result || !*state->result) {
            // A missing piece of code or metadata fails the pass: nothing half-loaded runs.
            const std::string text =
                String::Format("加载 .bytes 文件失败: {0}, 错误: {1}", key,
                               state->error ? ErrorText(state->error) : std::string("no asset"));
            CommonLog::Error(text);
            throw System::Exception(text);
        }
        Engine::Ref<Engine::TextAsset> asset = *state->result;
        const std::string& bytes = asset->bytes();
        // A view over the bytes and not a copy, so it must be used up before the asset is
        // released.
        const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        try {
            if (isMetadata) {
                Engine::HotUpdate::LoadSupplementaryMetadata(data, Engine::HotUpdate::HomologousImageMode::SuperSet);
                CommonLog::Log("成功加载元数据: " + key, Green);
            } else {
                // The key alone would not tell a changed library from the one already loaded, so
                // the contents are hashed as well.
                const std::size_t hash = std::hash<std::string_view>()(bytes);
                auto loaded = LoadedAssemblies().find(key);
                // Suppose Config loaded and Proto failed: on the retry Config's hash matches and
                // LoadAssembly is skipped, while Proto has no entry and is tried again. The same
                // key with other bytes goes to LoadAssembly too. Metadata has no such record and
                // is loaded in every pass.
                if (loaded == LoadedAssemblies().end() || loaded->second != hash) {
                    const std::vector<std::uint8_t> signature = System::Base64::Decode(asset->signature());
                    Engine::HotUpdate::CodeLoader::LoadAssembly(data, signature);
                    // Recorded only after LoadAssembly returns; if it throws, no entry is made and
                    // the next pass tries this library again.
                    LoadedAssemblies()[key] = hash;
                }
                CommonLog::Log("成功加载Dll: " + key, Green);
            }
        } catch (...) {
            // The asset is given back on this path too, since the throw skips the Release at the
            // end of the loop.
            load.Release();
            throw;
        }
        // The share is added to whatever earlier stages left in _progress, and a skipped library
        // counts as well. The slider clamps the value to its own range.
        self->_progress += step;
        CommonLog::Log(String::Format("加载进度: {0:P2}", self->_progress), Yellow);
        load.Release();
    }
    co_return self->_progress;
}

// ---- bootstrap and exit

Tasks::Task<> PreSceneLoadInitializer::EnterBoostrap() {
    auto self = Self();
    // The launcher's event system goes off before the new scene comes in, because an additive load
    // leaves the launcher's own objects in place. The failure path below turns it on again.
    self->SetPanel(self->eventSystemObj, false);
    CommonLog::Log("Switch to BootsTrap");
    std::exception_ptr error;
    try {
        auto load = Engine::ContentSystem::LoadSceneAsync(BootstrapScene, Engine::LoadSceneMode::Additive, true, 100);
        Engine::SceneInstance instance = co_await load;
        // A scene that loads but cannot be made active is treated like a failed load.
        if (!Engine::SceneManager::SetActiveScene(instance.Scene))
            throw System::InvalidOperationException("The scene BootsTrap could not be made active.");
    } catch (...) {
        error = std::current_exception();
    }
    if (!error) co_return;
    // The error ends here and is not rethrown, so RunPass finishes normally and clears its flag.
    // The retry panel then leads to a whole new pass, in which unchanged assemblies are not loaded
    // again.
    CommonLog::Error(error);
    // Without the bootstrap the launcher's screen must stay usable: input back, retry offered.
    if (!self) co_return;
    self->SetPanel(self->eventSystemObj, true);
    self->SetPanel(self->retryPanel, true);
}

Tasks::Task<> PreSceneLoadInitializer::ExitAsync() {
    auto self = Self();
    // The record is read afresh, since LoadCode drops _appInfo and the local road does not set it.
    // If it cannot be read, the application does not quit and the retry panel is shown.
    auto record = co_await self->LoadStreamingAppInfoAsync();
    if (!record) co_return;
    Engine::Application::OpenURL(record->playUrl.value_or(std::string()));
    Engine::Application::Quit();
}

// ---- pre-test

bool PreSceneLoadInitializer::PreTestRewrite(std::string& url) {
    // Only addresses on the network: a local path under a folder named "Android" is the
    // built-in content and must stay where it is.
    if (!IsWebAddress(url)) return false;
    // Keeps the rewrite from being applied twice: "AndroidPreTest" itself contains "Android" and
    // would become "AndroidPreTestPreTest".
    if (url.find("PreTest") != std::string::npos) return false;
    url = System::Utf16::Replace(url, "Android", "AndroidPreTest");
    // True means that the address passed both checks, even if it held no "Android" and is
    // unchanged.
    return true;
}

void PreSceneLoadInitializer::PreTestFix(AppInfo& record) {
    if (!_isInPreTest) return;
    auto rewrite = [](std::optional<std::string>& field) {
        // The record is parsed anew in each remote pass, so a field goes through this replacement
        // once. Absent fields and local paths stay as they are.
        if (field && IsWebAddress(*field)) *field = System::Utf16::Replace(*field, "Android", "AndroidPreTest");
    };
    rewrite(record.remoteBuildInfoPath);
    rewrite(record.catalogUrl);
    Engine::Debug::Log("pre test mode");
    // Covers the addresses that the content system requests by itself. Those built on the
    // rewritten catalogUrl already contain "PreTest" and are left alone. The callback captures
    // nothing, so it does not depend on this component staying alive.
    Engine::ContentSystem::SetWebRequestOverride([](std::string& url) {
        if (PreTestRewrite(url)) Engine::Debug::Log("request url: " + url);
    });
}

} // namespace ResourceUpdater

MR_REGISTER_TYPE(ResourceUpdater::PreSceneLoadInitializer, Engine::MonoBehaviour)
