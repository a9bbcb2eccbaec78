// The delay from a key press entering the X server to the hook's sink call,
// beside the server's own round trip measured in the same run. Needs an X
// display; run it as
//   tests/support/run_under_xvfb.sh build/bench/hook_x11/bench_hook_x11
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "hotkey/hook_state.h"
#include "platform/x11/hooks/x11_keyboard_hook.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace vornask;
using Clock = std::chrono::steady_clock;

Display* open_display() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (Display* dpy = XOpenDisplay(nullptr)) return dpy;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
}

// What the server costs per request answered: the floor under any delay
// the hook can reach.
void BM_ServerRoundTrip(benchmark::State& state) {
    Display* dpy = open_display();
    if (!dpy) {
        state.SkipWithError("no X display");
        return;
    }
    for (auto _ : state) {
        Window focus;
        int revert;
        XGetInputFocus(dpy, &focus, &revert);
        benchmark::DoNotOptimize(focus);
    }
    XCloseDisplay(dpy);
}
BENCHMARK(BM_ServerRoundTrip);

struct SinkClock {
    std::atomic<std::uint64_t> calls{0};
    std::atomic<Clock::rep> last{0};
};

// A press of the dictation hotkey injected through XTest until the sink
// reports it; the release follows outside the timing.
void BM_KeyPressToSink(benchmark::State& state) {
    HotkeyStateCell cell;
    (void)apply_hotkeys(cell, "RAlt", "RCtrl", true);
    SinkClock sink;
    cell.lock()->sink = [&sink](HookCode) {
        sink.last = Clock::now().time_since_epoch().count();
        ++sink.calls;
    };
    auto hook = X11KeyboardHook::open(cell);
    if (!hook) {
        state.SkipWithError(hook.error().c_str());
        return;
    }
    std::thread runner([&] { (*hook)->run(); });
    auto passes = (*hook)->grab_passes();
    while ((*hook)->grab_passes() < passes + 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    Display* dpy = open_display();
    if (!dpy) {
        state.SkipWithError("no X display");
        (*hook)->stop();
        runner.join();
        return;
    }
    KeyCode ralt = XKeysymToKeycode(dpy, XStringToKeysym("Alt_R"));
    auto wait_for = [&](std::uint64_t count) {
        while (sink.calls.load() < count) std::this_thread::yield();
    };
    for (auto _ : state) {
        std::uint64_t before = sink.calls.load();
        auto start = Clock::now();
        XTestFakeKeyEvent(dpy, ralt, True, CurrentTime);
        XFlush(dpy);
        wait_for(before + 1);
        auto reported = Clock::time_point(Clock::duration(sink.last.load()));
        state.SetIterationTime(std::chrono::duration<double>(reported - start).count());
        XTestFakeKeyEvent(dpy, ralt, False, CurrentTime);
        XFlush(dpy);
        wait_for(before + 2);
    }
    XCloseDisplay(dpy);
    (*hook)->stop();
    runner.join();
}
BENCHMARK(BM_KeyPressToSink)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) {
        std::puts("bench_hook_x11 needs an X display: run it under tests/support/run_under_xvfb.sh");
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
