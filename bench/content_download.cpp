// DownloadDependencies of 500 bundles of 64 KiB and 4 of 16 MiB from content_server on
// loopback, cold cache (CRC checks, cache writes, flushes and renames included), against
// `curl --parallel` fetching the same addresses to files with as many transfers at once.
// The server is the content_server executable beside this one, run as its own process for
// both sides.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>


#include "engine/Application.h"
#include "engine/Content/Bundle.h"
#include "engine/Content/Catalogue.h"
#include "engine/Content/ContentSystem.h"
#include "engine/Player.h"
#include "engine/WebRequest.h"
#include "tests/support/ServerProcess.h"

namespace {

namespace fs = std::filesystem;
// Used for both SetMaxConcurrentDownloads and curl's --parallel-max, so a change here keeps the
// two sides equal.
constexpr int Transfers = 16;

struct Fixture {
    fs::path dir;
    std::unique_ptr<TestSupport::ServerProcess> server;
    std::string base;
    std::vector<std::string> files;

    // Order matters: the bundles are written first, then the catalogue that lists them, then the
    // local settings, and the server starts once everything it serves is on disk.
    Fixture() {
        // The process id keeps simultaneous runs apart, and remove_all clears what an earlier
        // process with the same id may have left.
        dir = fs::temp_directory_path() / ("mr-bench-content-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "remote");
        fs::create_directories(dir / "data");
        Engine::ContentCatalogue catalogue;
        catalogue.id = "main";
        // A fixed seed gives the same bundle bytes on every run, so timings of different runs
        // compare the same data.
        std::mt19937_64 random(7);
        // Builds a bundle holding one asset, writes it under remote, and enters it in the
        // catalogue and in files, which later becomes curl's list. Every location carries the
        // label "Remote", the key the benchmark downloads by.
        auto add = [&](const std::string& id, std::size_t size) {
            std::string bytes(size, '\0');
            for (auto& c : bytes) c = static_cast<char>(random());
            Engine::BundleArchive::Writer writer;
            writer.Add(id + ".bin", std::move(bytes));
            std::string bundle = writer.Build();
            // Size and CRC are taken from the finished archive, not from the asset bytes, because
            // the archive is what gets transferred.
            Engine::BundleRecord record{id, id + ".bundle", bundle.size(), Engine::Crc32(bundle), "00", true};
            // The temporary stream closes at the end of the statement, so the file is complete
            // before the next step.
            std::ofstream(dir / "remote" / record.file, std::ios::binary) << bundle;
            catalogue.bundles.push_back(record);
            catalogue.locations.push_back({{id}, {"Remote"}, "Engine.TextAsset", id, id + ".bin", "TextAsset", {}, {}});
            files.push_back(record.file);
        };
        // 504 bundles: 500 x 64 KiB is 31.25 MiB and 4 x 16 MiB is 64 MiB, so many small transfers
        // and a few long ones are mixed in one download.
        for (int i = 0; i < 500; ++i) add("small" + std::to_string(i), 64 * 1024);
        for (int i = 0; i < 4; ++i) add("large" + std::to_string(i), 16 * 1024 * 1024);
        std::ofstream(dir / "remote" / "catalogue_main.json") << catalogue.ToJson();
        std::ofstream(dir / "remote" / "catalogue_main.hash") << "01";

        Engine::Application::SetDataRoot((dir / "data").string());
        fs::path aa = fs::path(Engine::Application::streamingAssetsPath()) / "aa";
        fs::create_directories(aa);
        std::ofstream(aa / "settings.json") << R"({"catalogue": "catalogue.json"})";
        // The local catalogue is empty, so the bundles become known only through
        // catalogue_main.json, loaded from the server.
        std::ofstream(aa / "catalogue.json") << R"({"version": 1, "id": "main", "bundles": [], "locations": []})";
        StartServer();
    }

    void StartServer() {
        // Resolving the running executable finds content_server whatever the working directory is.
        fs::path exe = fs::read_symlink("/proc/self/exe").parent_path() / "content_server";
        server = std::make_unique<TestSupport::ServerProcess>(
            exe.string(), std::vector<std::string>{"--root", (dir / "remote").string(), "--port", "0"});
        // Port 0 leaves the choice of a free port to the system, so the address can only be read
        // back after the start.
        base = server->url;
    }

    // The server is stopped before its root directory is deleted. The error_code overload keeps a
    // failed removal from throwing out of a destructor.
    ~Fixture() {
        server.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Built on the first call and shared by both benchmarks, so the bundles are generated once, before
// either timed section, and removed at program exit.
Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

// Blocks until the operation is done by stepping the player itself, since the benchmark has no
// other frame loop. A failed operation rethrows its stored error rather than being timed as a
// success.
template <class T>
void Run(const Engine::OpHandle<T>& handle) {
    auto state = handle.state();
    while (!state->isDone()) Engine::Player::Step();
    if (state->status != Engine::OpStatus::Succeeded) std::rethrow_exception(state->error);
}

void BM_ContentDownloadDependencies(benchmark::State& state) {
    auto& f = TheFixture();
    for (auto _ : state) {
        // Everything from here to the clock start is untimed preparation, repeated so that each
        // iteration begins with fresh state.
        Engine::ContentSystem::ResetForTests();
        Engine::WebRequest::ResetForTests();
        Engine::Player::ResetForTests();
        // Bundles cached by the previous iteration must go, or the next download would no longer
        // start cold.
        fs::remove_all(fs::path(Engine::Application::persistentDataPath()) / "ContentCache");
        Engine::ContentSystem::SetMaxConcurrentDownloads(Transfers);
        Run(Engine::ContentSystem::Initialize());
        Run(Engine::ContentSystem::LoadContentCatalogAsync(f.base + "/catalogue_main.json"));
        // Started after initialisation and the catalogue load, so the measured time covers the
        // bundle download alone.
        auto start = std::chrono::steady_clock::now();
        auto download = Engine::ContentSystem::DownloadDependenciesAsync("Remote");
        Run(download);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // Released after the time is taken, which leaves the cost of letting go out of the result.
        download.Release();
    }
    Engine::ContentSystem::ResetForTests();
    Engine::WebRequest::ResetForTests();
    // Counts asset payload: 32,768,000 + 67,108,864 = 99,876,864 bytes per iteration, without the
    // archives' own overhead. The curl side uses the same figure, so the rates compare directly.
    state.SetBytesProcessed(state.iterations() * (500ll * 64 * 1024 + 4ll * 16 * 1024 * 1024));
}
// Manual time makes the library use the SetIterationTime values instead of its own clock, which
// would include the resets. The count is fixed at five because each iteration moves nearly 100 MB.
BENCHMARK(BM_ContentDownloadDependencies)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CurlParallel(benchmark::State& state) {
    auto& f = TheFixture();
    fs::path out = f.dir / "curl";
    // Holds a url line and an output line per bundle. The stream lives in an inner block so that
    // it is flushed and closed before curl reads the file.
    fs::path config = f.dir / "curl.config";
    {
        std::ofstream c(config);
        for (const auto& file : f.files)
            c << "url = \"" << f.base << "/" << file << "\"\noutput = \"" << (out / file).string() << "\"\n";
    }
    // With --fail an HTTP error counts as a failed transfer instead of being saved as if it were
    // the bundle.
    const std::string command = "curl --silent --no-progress-meter --fail --parallel --parallel-max " + std::to_string(Transfers) +
                                " --config " + config.string();
    for (auto _ : state) {
        // Emptied outside the timed part, so curl creates new files each time, as the engine does
        // in its cleared cache.
        fs::remove_all(out);
        fs::create_directories(out);
        // The measured time includes starting the shell and the curl process, as std::system runs
        // the command through a shell.
        auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    fs::remove_all(out);
    state.SetBytesProcessed(state.iterations() * (500ll * 64 * 1024 + 4ll * 16 * 1024 * 1024));
}
BENCHMARK(BM_CurlParallel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
