// Decision time of the keyboard hook per key event, beside the cost of the
// lock the hook takes for each event (the floor any decision pays).
#include <benchmark/benchmark.h>

#include <mutex>

#include "hotkey/hook_engine.h"

namespace {

using namespace vornask;

class BenchHost : public PhysicalKeys {
public:
    HookInstant t{};
    bool key_is_down(std::uint16_t) const override { return false; }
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
        benchmark::DoNotOptimize(s.engine.on_key({vk, true}, s.host.t));
        benchmark::DoNotOptimize(s.engine.on_key({vk, false}, s.host.t));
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
        benchmark::DoNotOptimize(s.engine.on_key({kVkRControl, true}, s.host.t));
        benchmark::DoNotOptimize(s.engine.on_key({kVkRControl, false}, s.host.t));
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_ModifierHotkeyPressRelease);

// Auto-repeat of a held hotkey (the most frequent event while dictating).
void BM_HeldHotkeyRepeat(benchmark::State& state) {
    Setup s;
    (void)s.engine.on_key({kVkRControl, true}, s.host.t);
    for (auto _ : state) {
        s.tick();
        benchmark::DoNotOptimize(s.engine.on_key({kVkRControl, true}, s.host.t));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HeldHotkeyRepeat);

// The three-part combination: two modifiers pass, the main key arms.
void BM_CombinationPressRelease(benchmark::State& state) {
    Setup s;
    for (auto _ : state) {
        s.tick();
        benchmark::DoNotOptimize(s.engine.on_key({kVkLControl, true}, s.host.t));
        benchmark::DoNotOptimize(s.engine.on_key({kVkLShift, true}, s.host.t));
        benchmark::DoNotOptimize(s.engine.on_key({kVkSpace, true}, s.host.t));
        benchmark::DoNotOptimize(s.engine.on_key({kVkSpace, false}, s.host.t));
        benchmark::DoNotOptimize(s.engine.on_key({kVkLShift, false}, s.host.t));
        benchmark::DoNotOptimize(s.engine.on_key({kVkLControl, false}, s.host.t));
    }
    state.SetItemsProcessed(state.iterations() * 6);
}
BENCHMARK(BM_CombinationPressRelease);

}  // namespace

BENCHMARK_MAIN();
