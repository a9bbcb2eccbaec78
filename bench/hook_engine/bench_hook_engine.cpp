// Decision time of the keyboard hook per key event, beside the cost of the
// lock the hook takes for each event (the floor any decision pays).
#include <benchmark/benchmark.h>

#include <mutex>

#include "hotkey/hook_engine.h"

namespace {

using namespace vornask;

class BenchHost : public HookHost {
public:
    HookInstant t{};
    HookInstant now() const override { return t; }
    bool key_is_down(std::uint16_t) const override { return false; }
    bool recording_active() const override { return false; }
};

struct Setup {
    HotkeyStateCell cell;
    BenchHost host;
    HookEngine engine{cell, host};
    std::uint64_t codes = 0;
    Setup() {
        (void)apply_hotkeys(cell, "Ctrl+Shift+Space", "RCtrl", true);
        cell.lock()->sink = [this](HookCode) { ++codes; };
    }
    void tick() { host.t += std::chrono::milliseconds(30); }
};

void BM_LockOnly(benchmark::State& state) {
    std::mutex mutex;
    for (auto _ : state) {
        std::lock_guard lock(mutex);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LockOnly);

// Ordinary typing: a key that fires nothing, down then up.
void BM_TypingKey(benchmark::State& state) {
    Setup s;
    std::uint16_t vk = 0x41;
    for (auto _ : state) {
        s.tick();
        benchmark::DoNotOptimize(s.engine.on_key({vk, true}));
        benchmark::DoNotOptimize(s.engine.on_key({vk, false}));
        vk = vk == 0x5A ? 0x41 : vk + 1;
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_TypingKey);

// The modifier-only hotkey pressed and released.
void BM_ModifierHotkeyPressRelease(benchmark::State& state) {
    Setup s;
    for (auto _ : state) {
        s.tick();
        benchmark::DoNotOptimize(s.engine.on_key({kVkRControl, true}));
        benchmark::DoNotOptimize(s.engine.on_key({kVkRControl, false}));
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_ModifierHotkeyPressRelease);

// Auto-repeat of a held hotkey (the most frequent event while dictating).
void BM_HeldHotkeyRepeat(benchmark::State& state) {
    Setup s;
    (void)s.engine.on_key({kVkRControl, true});
    for (auto _ : state) {
        s.tick();
        benchmark::DoNotOptimize(s.engine.on_key({kVkRControl, true}));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HeldHotkeyRepeat);

// The three-part combination: two modifiers pass, the main key arms.
void BM_CombinationPressRelease(benchmark::State& state) {
    Setup s;
    for (auto _ : state) {
        s.tick();
        benchmark::DoNotOptimize(s.engine.on_key({kVkLControl, true}));
        benchmark::DoNotOptimize(s.engine.on_key({kVkLShift, true}));
        benchmark::DoNotOptimize(s.engine.on_key({kVkSpace, true}));
        benchmark::DoNotOptimize(s.engine.on_key({kVkSpace, false}));
        benchmark::DoNotOptimize(s.engine.on_key({kVkLShift, false}));
        benchmark::DoNotOptimize(s.engine.on_key({kVkLControl, false}));
    }
    state.SetItemsProcessed(state.iterations() * 6);
}
BENCHMARK(BM_CombinationPressRelease);

}  // namespace

BENCHMARK_MAIN();
