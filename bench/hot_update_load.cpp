// Bytes to a loaded hot-update library against dlopen of the same 4 MiB library from a file.
// Every iteration opens and closes the library again (the bench library registers no types,
// so it can be closed): ours writes the bytes into a sealed memfd, dlopens it and reads the
// entry point with its ABI tag; the peer dlopens the file and reads the same entry point.
#include <dlfcn.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/HotUpdate/CodeLoader.h"
#include "engine/HotUpdate/Signature.h"

namespace {

using namespace Engine::HotUpdate;

const std::string LibraryPath = MR_HOT_UPDATE_FIXTURE_DIR "/HotUpdateFixtureLarge.so";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Fixture {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> signature;
    std::string publicKey;
    static const Fixture& Get() {
        static const Fixture fixture = [] {
            Fixture f;
            std::string text = ReadFile(LibraryPath);
            f.bytes.assign(text.begin(), text.end());
            f.signature = Signature::SignatureFromText(ReadFile(LibraryPath + ".sig"));
            f.publicKey = ReadFile(MR_HOT_UPDATE_PUBLIC_KEY);
            return f;
        }();
        return fixture;
    }
};

void Close(const OpenedImage& image) {
    dlclose(image.handle);
    close(image.fd);
}

void BM_PeerDlopenFromFile(benchmark::State& state) {
    for (auto _ : state) {
        void* handle = dlopen(LibraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            state.SkipWithError(dlerror());
            return;
        }
        auto entry = reinterpret_cast<MrHotUpdateEntryFunction>(dlsym(handle, MR_HOT_UPDATE_ENTRY_SYMBOL));
        benchmark::DoNotOptimize(entry());
        dlclose(handle);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(Fixture::Get().bytes.size()));
}
BENCHMARK(BM_PeerDlopenFromFile)->Unit(benchmark::kMicrosecond);

void BM_BytesToLoadedLibrary(benchmark::State& state) {
    const auto& fixture = Fixture::Get();
    for (auto _ : state) {
        auto image = CodeLoader::OpenImage(fixture.bytes);
        benchmark::DoNotOptimize(image.entry);
        Close(image);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(fixture.bytes.size()));
}
BENCHMARK(BM_BytesToLoadedLibrary)->Unit(benchmark::kMicrosecond);

void BM_BytesToLoadedLibraryWithSignature(benchmark::State& state) {
    const auto& fixture = Fixture::Get();
    for (auto _ : state) {
        if (!Signature::Verify(fixture.bytes, fixture.signature, fixture.publicKey)) {
            state.SkipWithError("the bench library's signature does not verify");
            return;
        }
        auto image = CodeLoader::OpenImage(fixture.bytes);
        benchmark::DoNotOptimize(image.entry);
        Close(image);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(fixture.bytes.size()));
}
BENCHMARK(BM_BytesToLoadedLibraryWithSignature)->Unit(benchmark::kMicrosecond);

// The signature check alone, to show where the time goes.
void BM_VerifySignature(benchmark::State& state) {
    const auto& fixture = Fixture::Get();
    for (auto _ : state) benchmark::DoNotOptimize(Signature::Verify(fixture.bytes, fixture.signature, fixture.publicKey));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(fixture.bytes.size()));
}
BENCHMARK(BM_VerifySignature)->Unit(benchmark::kMicrosecond);

} // namespace
