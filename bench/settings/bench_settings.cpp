// Loading and saving a settings file with 200 rules, each beside a reference
// measured in the same run: nlohmann::json parsing the same text, and a bare
// write + fsync + rename of the same bytes.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "settings/settings_json.h"
#include "settings/settings_store.h"

namespace {

namespace fs = std::filesystem;
using namespace vornask;

// The default rules are dropped first, so the result holds exactly count rules. The index makes
// each rule's text differ, and the Chinese parts put multi-byte UTF-8 in front of the reader and
// the writer.
Settings settings_with_rules(int count) {
    Settings s = default_settings();
    s.rules.clear();
    for (int i = 0; i < count; ++i) {
        AppRule rule = default_app_rule();
        rule.name = "规则 " + std::to_string(i);
        rule.apps = "program" + std::to_string(i) + ".exe, program" + std::to_string(i) +
                    ", 其他程序" + std::to_string(i) + ".exe";
        rule.style = "第 " + std::to_string(i) + " 个场景：使用规范的书面语，段落清晰，术语保持原样。";
        s.rules.push_back(rule);
    }
    return s;
}

// Members are initialised in the order declared, and text is built from settings, so settings has
// to stay above it.
struct Fixture {
    fs::path dir;
    fs::path path;
    Settings settings = settings_with_rules(200);
    std::string text = settings_pretty_json(settings);

    Fixture() {
        // A writable array, because mkdtemp replaces the X's in place.
        char name[] = "/tmp/vornask-bench-settings-XXXXXX";
        dir = ::mkdtemp(name);
        path = dir / "settings.json";
        // The temporary stream closes at the end of this statement, so the whole text is in the
        // file before a benchmark opens it.
        std::ofstream(path, std::ios::binary) << text;
    }
    ~Fixture() { fs::remove_all(dir); }
};

// Built on the first call. The benchmarks call it ahead of their loops, so the set-up is not
// timed; the folder is removed when the static is destroyed at normal exit.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_LoadSettingsFile(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(load_settings_file(f.path));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.text.size()));
}

// Works on the text in memory, without the file access of BM_LoadSettingsFile, and over the same
// byte count, so the throughputs compare directly.
void BM_ReadSettingsText(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(settings_from_json(f.text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.text.size()));
}

void BM_ReferenceNlohmannParse(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(f.text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.text.size()));
}

void BM_PrettyText(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(settings_pretty_json(f.settings));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.text.size()));
}

// Replaces the file that BM_LoadSettingsFile reads, though from the same settings. The load is
// registered earlier and by default runs first, on the fixture's own bytes.
void BM_WriteSettingsFile(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        auto written = write_settings_file(f.path, f.settings);
        if (!written) state.SkipWithError(written.error().c_str());
    }
}

void BM_ReferenceWriteFsyncRename(benchmark::State& state) {
    auto& f = fixture();
    fs::path tmp = f.dir / "reference.tmp";
    fs::path target = f.dir / "reference.json";
    for (auto _ : state) {
        // The rename takes the temporary name away, so O_CREAT makes a new file in each iteration.
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // The order matters: a failed open skips the write, a short write counts as failure, and
        // fsync comes before the rename so that the data is flushed before the target name points
        // to it.
        if (fd < 0 || ::write(fd, f.text.data(), f.text.size()) != static_cast<ssize_t>(f.text.size()) ||
            ::fsync(fd) != 0) {
            state.SkipWithError("reference write failed");
        }
        if (fd >= 0) ::close(fd);
        std::rename(tmp.c_str(), target.c_str());
    }
}

BENCHMARK(BM_LoadSettingsFile);
BENCHMARK(BM_ReadSettingsText);
BENCHMARK(BM_ReferenceNlohmannParse);
BENCHMARK(BM_PrettyText);
BENCHMARK(BM_WriteSettingsFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReferenceWriteFsyncRename)->Unit(benchmark::kMicrosecond);

}  // namespace

// Written out instead of using BENCHMARK_MAIN, so that the log setting is made before the first
// benchmark runs.
int main(int argc, char** argv) {
    set_log_to_stderr(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
