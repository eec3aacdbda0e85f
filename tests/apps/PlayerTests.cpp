// The player executable as a child process, against content packed by content_build and
// served by content_server on loopback: its exit codes, its progress output and the road it
// takes. The stand-in game libraries are the launcher tests' signed fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ContentBuild.h"
#include "ContentServer.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string. The log polling relies on this, since a
// child may not have created its log yet.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Maps the content key the player asks for to the fixture library behind it, named without its
// ".so". Pack uses both halves: the value finds the file, the key goes into the manifest.
const std::map<std::string, std::string> Assemblies{
    {"Assets/HotUpdateDlls/HotUpdateDll/Config.dll.bytes", "LauncherFixtureConfig"},
    {"Assets/HotUpdateDlls/HotUpdateDll/Proto.dll.bytes", "LauncherFixtureProto"},
    {"Assets/HotUpdateDlls/HotUpdateDll/ProjectRuntime.dll.bytes", "LauncherFixtureProjectRuntime"},
};

// The exit code stays -1 unless the child exits normally, so a crash or a kill matches no expected
// code. The tests expect 0 for a finished run, 2 for a bad command line, 3 for the retry panel, 4
// for the update panel and 5 for the frame bound.
struct Outcome {
    int exitCode = -1;
    std::string output;  // stdout and stderr
};

// Gives a test its own directory tree and server. Sources are written under "source", built into
// "out", then copied to "serve" for the server and to "root" for the player. The player runs as a
// child, and tests judge it by exit code, log, cached files and the server's request log.
class PlayerProcess : public ::testing::Test {
protected:
    void SetUp() override {
        static int counter = 0;
        // The process id separates test processes running side by side, the counter separates
        // tests within one: process 4321 starts with "mr-player-4321-1".
        base = fs::temp_directory_path() / ("mr-player-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        // A crashed earlier process with the same id may have left a tree behind, and cached
        // bundles in it would change the results.
        fs::remove_all(base);
        root = base / "root";
        fs::create_directories(root / "Data" / "Resources" / "Settings");
        fs::copy_file(MR_HOT_UPDATE_SETTINGS, root / "Data" / "Resources" / "Settings" / "HotUpdateSettings.asset");
        Pack();
        server = std::make_unique<ContentServer::Server>(base / "serve");
        server->Start();
        // Must follow Start and Pack: the file holds the server's base URL, and its directory is
        // created by Pack through Publish.
        WriteAppInfo("1.0.0");
    }
    void TearDown() override {
        // SetUp can throw before the server exists, and TearDown still runs then.
        if (server) server->Stop();
        // The overload with an error code does not throw, so a failed cleanup does not fail the
        // test.
        std::error_code ec;
        fs::remove_all(base, ec);
    }

    // Writes one input below "source", making its directories. An existing file is truncated,
    // which lets a test swap a single library after Pack has run.
    void Source(const std::string& file, const std::string& bytes) {
        fs::create_directories((base / "source" / file).parent_path());
        std::ofstream(base / "source" / file, std::ios::binary | std::ios::trunc) << bytes;
    }

    // Packs the fixture content; `sign` records each library's signature on its location.
    void Pack(bool sign = true) {
        // Starts with its own comma because it is spliced in after the labels of a library entry;
        // when unsigned it is empty and the JSON stays valid.
        const std::string signField = sign ? R"(, "sign": true)" : "";
        Source("Android.json", R"({"appVersion": "1.0.0", "resVersion": "3", "platformType": "Android"})");
        Source("meta/mscorlib.dll.bytes", "MRAOTMD1 mscorlib");
        Source("BootsTrap.json",
               R"({"name": "BootsTrap", "objects": [{"name": "Bootstrap", "components": [{"type": "LauncherFixture.ModuleBootstrap"}]}]})");
        // The first entry of the asset list has no leading comma; the entries appended below bring
        // theirs.
        std::string code = R"({"file": "meta/mscorlib.dll.bytes", "keys": ["Assets/HotUpdateDlls/StrippedAOTDll/mscorlib.dll.bytes"], "labels": ["StrippedAOTDll", "Remote"]})";
        for (const auto& [key, target] : Assemblies) {
            // For the Config key this writes "code/LauncherFixtureConfig.so". The key still ends
            // in ".dll.bytes", so the player asks by the managed name and receives a native
            // library.
            Source("code/" + target + ".so", ReadFile(fs::path(MR_HOT_UPDATE_FIXTURE_DIR) / (target + ".so")));
            code += R"(, {"file": "code/)" + target + R"(.so", "keys": [")" + key + R"("], "labels": ["HotUpdateDll", "Remote"])" + signField + "}";
        }
        code += R"(, {"file": "BootsTrap.json", "keys": ["BootsTrap"], "labels": ["Remote"], "provider": "Scene"})";
        // The "base" bundle is built in and "code" is remote. With a single remote bundle, the
        // cache tests can expect exactly one ".bundle" file.
        std::ofstream(base / "manifest.json") << R"({"id": "main", "remoteCatalogue": "catalogue_main", "bundles": [
            {"id": "base", "remote": false, "assets": [{"file": "Android.json", "keys": ["Assets/PackageInfo/Android.json"]}]},
            {"id": "code", "remote": true, "assets": [)" + code + "]}]}";
        // The key is passed only when the entries ask for signatures.
        Publish(sign ? std::optional<fs::path>(MR_HOT_UPDATE_PRIVATE_KEY) : std::nullopt);
    }

    // Builds the written sources and lays the result out: built-in content into the data
    // root, the remote tree under "serve/Android".
    void Publish(const std::optional<fs::path>& key) {
        // Reads the manifest and sources already on disk, so a test can change one source and
        // build again with another key without going through Pack.
        ContentBuild::Build(base / "manifest.json", base / "source", base / "out", key);
        fs::create_directories(Streaming());
        // Copying without an overwrite option throws when a target file exists. Anyone publishing
        // a second time must first remove "out", "serve" and the "aa" directory, as RepackUnsigned
        // does.
        fs::copy(base / "out" / "streaming", Streaming(), fs::copy_options::recursive);
        fs::create_directories(base / "serve" / "Android" / "Publish");
        // The target directory exists by now, so the contents of "remote" land directly in
        // "serve/Android", beside "Publish".
        fs::copy(base / "out" / "remote", base / "serve" / "Android", fs::copy_options::recursive);
        std::ofstream(base / "serve" / "Android" / "Publish" / "buildInfo.json") << R"({"appVersion": "1.0.0", "resVersion": "3"})";
        // The name joins the app and resource versions, "1.0.0" and "3". One test deletes this
        // file to send the player to the other tree.
        std::ofstream(base / "serve" / "Android" / "Publish" / "1.0.0_3.json") << "signed";
    }

    fs::path Streaming() const { return root / "Data" / "StreamingAssets"; }

    // Tells the player its own version and where the remote files are. Call it again after a
    // server swap that may change the port, or the player keeps asking the old address.
    void WriteAppInfo(const std::string& version) {
        const std::string at = server->BaseUrl() + "/Android";
        std::ofstream(Streaming() / "appInfo.json", std::ios::trunc)
            << R"({"appVersion": ")" + version + R"(", "platformType": "Android", "playUrl": "https://store.example/app",
                  "remoteBuildInfoPath": ")" + at + R"(/Publish/buildInfo.json",
                  "remoteVersionSignPath": ")" + at + R"(/Publish/1.0.0_3.json",
                  "catalogUrl": ")" + at + R"(/catalogue_main.json"})";
    }

    // Packs again, the libraries unsigned.
    void RepackUnsigned() {
        // Clears just what Publish writes again. The server goes on running over the same path
        // while the tree is replaced.
        for (const auto& dir : {base / "out", base / "serve", Streaming() / "aa"}) fs::remove_all(dir);
        Pack(false);
        WriteAppInfo("1.0.0");
    }

    // A started player and its log. Whoever spawns one must reap it, through Wait or waitpid.
    struct Child {
        pid_t pid = -1;
        fs::path log;
    };

    // Starts the player with these arguments (after --data-root), its output into a log.
    Child Spawn(std::vector<std::string> args) {
        // Numbered logs keep a second run in the same test from overwriting the first, as in
        // "player-1.log" and "player-2.log".
        Child child{-1, base / ("player-" + std::to_string(++runs) + ".log")};
        std::vector<std::string> all{MR_PLAYER_EXE, "--data-root", root.string()};
        all.insert(all.end(), args.begin(), args.end());
        // Returns in both processes: the child replaces itself with the player, while the parent
        // goes on at once, possibly before the log exists.
        child.pid = ::fork();
        if (child.pid == 0) {
            int fd = ::open(child.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
            // The pointers refer to the strings in "all", which stay alive until exec copies them.
            // The list has to end with a null pointer.
            std::vector<char*> argv;
            for (auto& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(MR_PLAYER_EXE, argv.data());
            ::_exit(127);
        }
        return child;
    }

    // Waits for the child to end within a deadline (killed when it does not).
    Outcome Wait(const Child& child, double seconds = 60) {
        Outcome outcome;
        int status = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            // Asks without blocking so the deadline can be checked between polls. Success also
            // reaps the child.
            if (::waitpid(child.pid, &status, WNOHANG) == child.pid) break;
            if (std::chrono::steady_clock::now() > end) {
                ::kill(child.pid, SIGKILL);
                ::waitpid(child.pid, &status, 0);
                // After the kill the status reports a signal, so the outcome keeps -1 and the test
                // also fails here with the reason.
                ADD_FAILURE() << "the player did not end within the deadline";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
        // Read only once the child is gone, so its last lines are included.
        outcome.output = ReadFile(child.log);
        return outcome;
    }

    // Runs the player with these arguments (after --data-root) to its end, within a deadline.
    Outcome Run(std::vector<std::string> args, double seconds = 60) { return Wait(Spawn(std::move(args)), seconds); }

    // Waits until the child's log holds the text; false at the deadline or when it ended.
    bool WaitForLog(const Child& child, const std::string& text, double seconds = 30) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            // The whole log is searched anew on each turn, so text that was written in two pieces
            // is still found.
            if (ReadFile(child.log).find(text) != std::string::npos) return true;
            if (::kill(child.pid, 0) != 0) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // The served path of the remote bundle "code" ("/Android/...").
    std::string CodeBundlePath() const {
        // Any ".bundle" file will do, because Pack publishes a single remote one. The result has
        // the form of a request path, which is what SetFault expects.
        for (const auto& entry : fs::recursive_directory_iterator(base / "serve" / "Android"))
            if (entry.path().extension() == ".bundle")
                return "/Android/" + fs::relative(entry.path(), base / "serve" / "Android").generic_string();
        ADD_FAILURE() << "no bundle in the served tree";
        return {};
    }

    // Files under the player's persistent data whose names end so.
    std::vector<fs::path> Cached(const std::string& suffix) const {
        std::vector<fs::path> found;
        const fs::path at = root / "PersistentData";
        // Before the player has stored anything the directory may be missing, and the iterator
        // would throw.
        if (!fs::exists(at)) return found;
        for (const auto& entry : fs::recursive_directory_iterator(at)) {
            const auto name = entry.path().filename().string();
            // The size test comes first because the subtraction would wrap for a shorter name.
            // "a.bundle" has 8 characters and the suffix 7, so the comparison starts at 1.
            if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                found.push_back(entry.path());
        }
        return found;
    }

    // Serves the same tree from a fresh server, throttled to these bytes a second.
    void Throttle(std::uint64_t bytesPerSecond) {
        server->Stop();
        // The new server may listen on another port, which is why the app info is written again
        // afterwards.
        server = std::make_unique<ContentServer::Server>(base / "serve", bytesPerSecond);
        server->Start();
        WriteAppInfo("1.0.0");
    }

    // Counts log lines containing the text, so a part can be a full path or just an extension. A
    // line with two matches counts once.
    std::size_t Requests(const std::string& part) const {
        std::size_t n = 0;
        for (const auto& line : server->RequestLog())
            if (line.find(part) != std::string::npos) ++n;
        return n;
    }

    // The base holds the whole tree of one test; the root inside it is what the player gets as its
    // data root.
    fs::path base, root;
    std::unique_ptr<ContentServer::Server> server;
    int runs = 0;
};

TEST_F(PlayerProcess, SignedContentReachesBootstrapAndShutsTheModuleTableDown) {
    // The full output is attached to the checks below, since a child process leaves nothing else
    // to diagnose a failure with.
    auto outcome = Run({"--frames", "5"});
    EXPECT_NE(outcome.output.find("fixture bootstrap started"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("player: BootsTrap active"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("status: All finished"), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("player: the module table drove 19 modules"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("Shutdown Finished, Quit"), std::string::npos) << outcome.output;

    // A second run finds everything in the cache.
    const auto bundles = Requests(".bundle");
    // Uses the same data root, so the first run's persistent data is still there. An unchanged
    // request count proves the bundle was not fetched again.
    auto again = Run({"--frames", "1"});
    EXPECT_EQ(again.exitCode, outcome.exitCode) << again.output;
    EXPECT_EQ(Requests(".bundle"), bundles);
}

TEST_F(PlayerProcess, UnsignedCodeIsRefusedAndEndsOnTheRetryPanel) {
    RepackUnsigned();
    // No frame limit is given: the player has to end by itself once the panel shows.
    auto outcome = Run({});
    EXPECT_EQ(outcome.exitCode, 3) << outcome.output;
    EXPECT_NE(outcome.output.find("The library has no signature."), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.output.find("fixture bootstrap started"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("player: the retry panel shows"), std::string::npos) << outcome.output;
}

TEST_F(PlayerProcess, OfflineRetriesAsOftenAsAskedThenEndsOnTheRetryPanel) {
    auto outcome = Run({"--offline", "--auto-retry", "1"});
    EXPECT_EQ(outcome.exitCode, 3) << outcome.output;
    // With one automatic retry allowed, pressing it leaves 0.
    EXPECT_NE(outcome.output.find("pressing retry (0 left)"), std::string::npos) << outcome.output;
    std::size_t failures = 0;
    // Moving on by one character after a hit finds the next occurrence. A lower bound is enough,
    // as one pass may log the failure more than once.
    for (std::size_t at = 0; (at = outcome.output.find("Internet Reachability Not Reachable", at)) != std::string::npos; ++at)
        ++failures;
    EXPECT_GE(failures, 2u) << outcome.output;  // the first pass and the retry
    // The server is running, so an empty log shows that offline mode sent it nothing.
    EXPECT_TRUE(server->RequestLog().empty());
}

TEST_F(PlayerProcess, ServerDownKeepsProbingWithoutAPanelUntilTheBound) {
    // Stopped after the app info was written, so the player knows a valid address at which nobody
    // answers.
    server->Stop();
    // About two seconds of frames at 60 a second: the probe retries, no panel shows.
    auto outcome = Run({"--max-frames", "150", "--auto-retry", "0"});
    EXPECT_EQ(outcome.exitCode, 5) << outcome.output;
    // 150 frames at that rate last 2.5 seconds, longer than the 2000 ms wait named in this
    // message. The text must match the player's output exactly.
    EXPECT_NE(outcome.output.find("结果不确定，等待 2000ms 后重试..."), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.output.find("panel shows"), std::string::npos) << outcome.output;
}

TEST_F(PlayerProcess, DifferingVersionShowsTheUpdatePanelWithoutACatalogueRequest) {
    // The served build info still says 1.0.0, so only the player's side differs.
    WriteAppInfo("0.9.0");
    auto outcome = Run({});
    EXPECT_EQ(outcome.exitCode, 4) << outcome.output;
    // No request at all may mention the catalogue: the version check has to stop the pass before
    // any content is looked up.
    EXPECT_EQ(Requests("catalogue_main"), 0u);
}

TEST_F(PlayerProcess, ServerComingUpDuringTheProbeLetsThePassComplete) {
    // Taken before the stop, because the app info already names this port and the replacement
    // server has to listen on it.
    const int port = server->port();
    server->Stop();
    auto child = Spawn({"--frames", "1"});
    // Waiting for the message makes sure at least one probe failed before the server returns;
    // otherwise the test would only repeat the ordinary start.
    ASSERT_TRUE(WaitForLog(child, "结果不确定，等待 2000ms 后重试...")) << ReadFile(child.log);
    server = std::make_unique<ContentServer::Server>(base / "serve");
    server->Start("127.0.0.1", port);
    auto outcome = Wait(child);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_EQ(outcome.output.find("panel shows"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("player: BootsTrap active"), std::string::npos) << outcome.output;
}

TEST_F(PlayerProcess, MissingBundleCachesNothingAndARetryAfterTheFixCompletes) {
    const auto bundle = CodeBundlePath();
    // The fault is tied to the bundle's path, so the version files and the catalogue are still
    // served and the pass gets as far as the download.
    server->SetFault(bundle, {404});
    auto failed = Run({});
    EXPECT_EQ(failed.exitCode, 3) << failed.output;
    EXPECT_NE(failed.output.find("player: the retry panel shows"), std::string::npos) << failed.output;
    EXPECT_EQ(failed.output.find("fixture bootstrap started"), std::string::npos) << failed.output;
    EXPECT_TRUE(Cached(".bundle").empty());
    // No half-written download may remain either.
    EXPECT_TRUE(Cached(".part").empty());

    // Mended while the failed pass waits for its panel: the retry it presses downloads.
    auto child = Spawn({"--auto-retry", "1", "--frames", "1"});
    // Clearing the fault before this line appears could let the first pass succeed, and the retry
    // checked below would never be pressed.
    ASSERT_TRUE(WaitForLog(child, "404 Not Found")) << ReadFile(child.log);
    server->ClearFaults();
    auto outcome = Wait(child);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("pressing retry (0 left)"), std::string::npos) << outcome.output;
    EXPECT_EQ(Cached(".bundle").size(), 1u);
}

TEST_F(PlayerProcess, CorruptBundleFailsItsCrcAndEndsOnTheRetryPanel) {
    server->SetFault(CodeBundlePath(), {.corrupt = true});
    auto outcome = Run({});
    EXPECT_EQ(outcome.exitCode, 3) << outcome.output;
    EXPECT_NE(outcome.output.find("CRC Mismatch"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("player: the retry panel shows"), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.output.find("fixture bootstrap started"), std::string::npos) << outcome.output;
    // The checksum has to be verified before the bundle is installed, or the next run would find
    // the damaged file in the cache.
    EXPECT_TRUE(Cached(".bundle").empty());
}

TEST_F(PlayerProcess, KilledMidDownloadLeavesNothingInstalledAndTheNextRunFetchesTheBundle) {
    // The leading slash is cut off because joining an absolute path would throw away the base
    // directory.
    const auto size = fs::file_size(base / "serve" / CodeBundlePath().substr(1));
    // A bundle of 400000 bytes is sent at 100000 a second. The lower limit of 1 keeps the rate
    // above zero for a bundle under 4 bytes.
    Throttle(std::max<std::uint64_t>(size / 4, 1));  // about four seconds of download
    auto child = Spawn({});
    ASSERT_TRUE(WaitForLog(child, "Downloading...")) << ReadFile(child.log);
    // Some bytes on disk, not all.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The download message can appear before the first bytes are on disk, so the partial file is
    // awaited separately.
    while (Cached(".part").empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Remembered now and asserted after the child is reaped, so a failed assertion does not leave
    // the player running.
    const bool partial = !Cached(".part").empty();
    ::kill(child.pid, SIGKILL);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    // Shows that the kill ended the player and not an exit of its own just before.
    ASSERT_TRUE(WIFSIGNALED(status)) << ReadFile(child.log);
    ASSERT_TRUE(partial) << "the download was not under way when killed";
    EXPECT_TRUE(Cached(".bundle").empty());

    const auto bundles = Requests(".bundle");
    auto outcome = Run({"--frames", "1"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    // The killed run's request is already in the count, so exactly one more means a single fresh
    // fetch.
    EXPECT_EQ(Requests(".bundle"), bundles + 1);
    EXPECT_EQ(Cached(".bundle").size(), 1u);
    EXPECT_TRUE(Cached(".part").empty());  // the leftover is gone
}

TEST_F(PlayerProcess, LibrarySignedByAnotherKeyIsRefusedThoughItsBundleIsWhole) {
    // A whole bundle with a valid CRC whose libraries a stranger signed.
    const fs::path key = base / "stranger.pem";
    pid_t pid = ::fork();
    if (pid == 0) {
        // Keeps the key tool's output out of the test log.
        int fd = ::open("/dev/null", O_WRONLY);
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        ::execlp("openssl", "openssl", "genpkey", "-algorithm", "ed25519", "-out", key.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Stops here when the tool is missing or fails; without a key the build below could not
    // produce the case.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0 && fs::exists(key));
    // Tampered bytes too: one byte flipped in a library.
    auto library = ReadFile(fs::path(MR_HOT_UPDATE_FIXTURE_DIR) / "LauncherFixtureConfig.so");
    // Flips the lowest bit of the middle byte, leaving the size unchanged.
    library[library.size() / 2] ^= 0x01;
    Source("code/LauncherFixtureConfig.so", library);
    for (const auto& dir : {base / "out", base / "serve", Streaming() / "aa"}) fs::remove_all(dir);
    // Calls Publish because Pack would write the original library back. The manifest from SetUp
    // still asks for signatures, so the altered bytes are signed with the stranger's key and the
    // bundle checksum is computed over them.
    Publish(key);
    WriteAppInfo("1.0.0");

    auto outcome = Run({});
    EXPECT_EQ(outcome.exitCode, 3) << outcome.output;
    EXPECT_NE(outcome.output.find("The library's signature does not verify with the trusted key."), std::string::npos)
        << outcome.output;
    // Rules out the other cause: the bundle passed its checksum and the signature alone stopped
    // it.
    EXPECT_EQ(outcome.output.find("CRC Mismatch"), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.output.find("fixture bootstrap started"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("player: the retry panel shows"), std::string::npos) << outcome.output;
}

TEST_F(PlayerProcess, MissingVersionSignTakesThePreTestTreeToTheEnd) {
    fs::remove(base / "serve" / "Android" / "Publish" / "1.0.0_3.json");
    // Copied after the removal, so the second tree lacks the version sign too. It lies under the
    // served directory and needs no change to the server.
    fs::copy(base / "serve" / "Android", base / "serve" / "AndroidPreTest", fs::copy_options::recursive);
    auto outcome = Run({"--frames", "1"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("Pre test: True"), std::string::npos) << outcome.output;
    EXPECT_GE(Requests("/AndroidPreTest/catalogue_main.json"), 1u);
    // The catalogue accounts for one request; at least one more file has to come from this tree as
    // well.
    EXPECT_GE(Requests("/AndroidPreTest/"), 2u);
    // Past the version-sign check nothing is asked of the release tree.
    std::size_t release = 0;
    // The slash after "Android" keeps "/AndroidPreTest/" from matching. Only the version-sign
    // request is left out of the count, so fetching even buildInfo.json from the release tree
    // would fail the test.
    for (const auto& line : server->RequestLog())
        if (line.find(" /Android/") != std::string::npos && line.find("1.0.0_3.json") == std::string::npos) ++release;
    EXPECT_EQ(release, 0u) << ::testing::PrintToString(server->RequestLog());
}

TEST_F(PlayerProcess, BadCommandLinesAndTheFrameBoundHaveTheirOwnCodes) {
    // A frame bound of 0 is rejected as a bad argument with 2, while a bound of 2 is accepted and
    // then runs out before the pass is done, giving 5.
    struct Case {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{"--frames", "-1"}, 2},
        {{"--no-such-option"}, 2},
        {{"--max-frames", "0"}, 2},
        {{"--max-frames", "2"}, 5},
    };
    for (const auto& c : cases) {
        auto outcome = Run(c.args);
        // The first argument labels the failure; for the two "--max-frames" rows the output has to
        // tell them apart.
        EXPECT_EQ(outcome.exitCode, c.code) << c.args.front() << "\n" << outcome.output;
    }
    // Without --data-root at all.
    pid_t pid = ::fork();
    if (pid == 0) {
        // The complaint about the missing option is expected and would only clutter the test log.
        int fd = ::open("/dev/null", O_WRONLY);
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        ::execl(MR_PLAYER_EXE, MR_PLAYER_EXE, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A failed exec would leave with 127 and so cannot pass for the refusal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
}

} // namespace
