// Walking a tree of 10,000 files: GetFilesDeeply against std::filesystem's own recursive
// iterator collecting the same paths.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "diagnostics/HalvinTool/BriskoTool.h"

namespace fs = std::filesystem;

namespace {

// 100 folders of 100 files, two levels deep, made once and removed at exit.
struct Tree {
    fs::path root;
    Tree() {
        // The process id in the name keeps two runs at the same time from sharing, or deleting,
        // each other's tree.
        root = fs::temp_directory_path() / ("mr_bench_files_" + std::to_string(::getpid()));
        for (int d = 0; d < 100; ++d) {
            // The last digit of d picks the group, so each of the 10 groups gets 10 folders: d =
            // 37 gives group7/folder37.
            const fs::path dir = root / ("group" + std::to_string(d % 10)) / ("folder" + std::to_string(d));
            fs::create_directories(dir);
            // The temporary stream creates an empty file and closes it at once, so no handles pile
            // up over the 10,000 files.
            for (int f = 0; f < 100; ++f) std::ofstream(dir / ("file" + std::to_string(f) + ".bin"));
        }
    }
    ~Tree() {
        // The error_code overload reports failure without throwing; an exception leaving a
        // destructor would end the process.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

const Tree& TheTree() {
    static Tree tree;
    return tree;
}

void BM_GetFilesDeeply(benchmark::State& state) {
    const std::string root = TheTree().root.string();
    // None of the generated group, folder or file names contains this word.
    const std::vector<std::string> ignore{"Temp"};
    for (auto _ : state) {
        std::vector<std::string> files;
        ModuleRuntime::HalvinTool::BriskoTool::GetFilesDeeply(root, files, ignore);
        benchmark::DoNotOptimize(files);
    }
}
BENCHMARK(BM_GetFilesDeeply)->Unit(benchmark::kMillisecond);

void BM_RecursiveDirectoryIterator(benchmark::State& state) {
    const fs::path root = TheTree().root;
    for (auto _ : state) {
        std::vector<std::string> files;
        // The iterator also yields the 110 directories (10 groups and 100 folders), so the test
        // for regular files is what leaves 10,000 paths.
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file()) files.push_back(entry.path().string());
        benchmark::DoNotOptimize(files);
    }
}
BENCHMARK(BM_RecursiveDirectoryIterator)->Unit(benchmark::kMillisecond);

} // namespace
