// Our 16 kHz resampler beside Speex DSP (quality 3, 5 and the quality whose
// filter is nearest ours in length) and libsamplerate's fastest sinc
// converter, all fed the same signal in 10 ms buffers, in nanoseconds per
// input sample. After the timings, each one's stop-band rejection measured
// on a swept sine.
#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <speex/speex_resampler.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "audio/resampler.h"

namespace {

using vornask::Resampler;

// Feeds one buffer, appends what comes out.
using Converter = std::function<void(const float* in, std::size_t n, std::vector<float>& out)>;
using ConverterFactory = std::function<Converter(std::uint32_t rate)>;

// The state sits behind a shared_ptr because std::function needs a copyable callable. Copies of
// one converter therefore share one stream, and the same resampler serves buffer after buffer.
Converter ours(std::uint32_t rate) {
    auto r = std::make_shared<Resampler>(rate);
    return [r](const float* in, std::size_t n, std::vector<float>& out) {
        r->process(std::span(in, n), false, out);
    };
}

ConverterFactory speex(int quality) {
    return [quality](std::uint32_t rate) -> Converter {
        int err = 0;
        std::shared_ptr<SpeexResamplerState> st(
            speex_resampler_init(1, rate, vornask::kSpeechRate, quality, &err), speex_resampler_destroy);
        return [st](const float* in, std::size_t n, std::vector<float>& out) {
            const std::size_t at = out.size();
            // Makes room for n + 64 samples, more than a conversion down to 16 kHz needs: a
            // 480-sample buffer at 48 kHz gets 544 places and fills about 160. Speex overwrites
            // out_len with the count it wrote, and the last resize trims to that.
            out.resize(at + n + 64);
            spx_uint32_t in_len = static_cast<spx_uint32_t>(n);
            spx_uint32_t out_len = static_cast<spx_uint32_t>(n + 64);
            speex_resampler_process_float(st.get(), 0, in, &in_len, out.data() + at, &out_len);
            out.resize(at + out_len);
        };
    };
}

Converter src_fastest(std::uint32_t rate) {
    int err = 0;
    std::shared_ptr<SRC_STATE> st(src_new(SRC_SINC_FASTEST, 1, &err), src_delete);
    // libsamplerate wants output rate over input rate, 1/3 at 48 kHz, where Speex takes the two
    // rates themselves.
    const double ratio = static_cast<double>(vornask::kSpeechRate) / rate;
    return [st, ratio](const float* in, std::size_t n, std::vector<float>& out) {
        const std::size_t at = out.size();
        out.resize(at + n + 64);
        // Zero-initialised, so end_of_input stays 0 and the converter treats the buffer as part of
        // a running stream instead of flushing its tail.
        SRC_DATA d{};
        d.data_in = in;
        d.input_frames = static_cast<long>(n);
        d.data_out = out.data() + at;
        d.output_frames = static_cast<long>(n + 64);
        d.src_ratio = ratio;
        src_process(st.get(), &d);
        out.resize(at + static_cast<std::size_t>(d.output_frames_gen));
    };
}

// One second of speech-band tones with a little noise above the band.
std::vector<float> test_signal(std::uint32_t rate) {
    std::vector<float> s(rate);
    std::uint32_t lcg = 1;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        // The generator starts from a fixed seed and wraps modulo 2^32, so at a given rate each
        // converter gets the identical signal. Its top 24 bits give a value in [0, 1), which ends
        // up as noise between -0.01 and 0.01.
        lcg = lcg * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(lcg >> 8) / (1 << 24) - 0.5) * 0.02;
        s[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 220 * t) +
                                  0.2 * std::sin(2 * std::numbers::pi * 1870 * t) + noise);
    }
    return s;
}

void run_timing(benchmark::State& state, const ConverterFactory& make, std::uint32_t rate) {
    const auto signal = test_signal(rate);
    const std::size_t buffer = rate / 100;  // 10 ms, as capture delivers it
    Converter convert = make(rate);
    std::vector<float> out;
    out.reserve(4096);
    for (auto _ : state) {
        for (std::size_t at = 0; at + buffer <= signal.size(); at += buffer) {
            // clear keeps the capacity, so the 4096 places reserved above spare the timed loop
            // from allocating for buffers this small.
            out.clear();
            convert(signal.data() + at, buffer, out);
            benchmark::DoNotOptimize(out.data());
        }
        benchmark::ClobberMemory();
    }
    // The integer division comes first, so only samples in whole buffers count. The rate flag
    // makes the counter inputs times iterations over time, and kInvert turns that into time per
    // sample.
    const double inputs = static_cast<double>(signal.size() / buffer * buffer);
    // Seconds per input sample; printed with its SI prefix ("25.3n" is 25.3 ns).
    state.counters["per_input"] = benchmark::Counter(
        inputs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(static_cast<std::int64_t>(inputs) * state.iterations());
}

// The -200 values start a running maximum, so a converter with nothing louder reports -200 dB.
// minus3db_hz stays 0 when no window qualifies.
struct Rejection {
    double minus3db_hz = 0;   // first input frequency above 1 kHz that comes out 3 dB down
    double worst_9k_db = -200;   // loudest alias of an input at 9 kHz or above
    double worst_10k_db = -200;  // … at 10 kHz or above
};

// A linear sweep from 0 to the input's Nyquist frequency over 24 s; the
// output is measured in 20 ms windows, each mapped back to the frequency
// the sweep had then.
Rejection measure(const ConverterFactory& make, std::uint32_t rate) {
    const double seconds = 24.0;
    const double top = rate / 2.0;
    const std::size_t n = static_cast<std::size_t>(seconds * rate);
    const double amplitude = 0.5;
    std::vector<float> sweep(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        // A phase of pi * k * t^2 has the momentary frequency k * t, with k = top / seconds. At 48
        // kHz that is 1000 Hz gained per second, so 12 kHz falls at 12 s.
        sweep[i] = static_cast<float>(amplitude * std::sin(std::numbers::pi * top / seconds * t * t));
    }
    Converter convert = make(rate);
    std::vector<float> out;
    const std::size_t buffer = rate / 100;
    for (std::size_t at = 0; at < n; at += buffer) convert(sweep.data() + at, std::min(buffer, n - at), out);

    Rejection r;
    const std::size_t window = 320;
    // The RMS of the input sine, 0.5 / sqrt(2) or about 0.354, counts as 0 dB.
    const double reference = amplitude / std::sqrt(2.0);
    bool found = false;
    for (std::size_t w = 0; (w + 1) * window <= out.size(); ++w) {
        double sum = 0;
        for (std::size_t i = w * window; i < (w + 1) * window; ++i) sum += double(out[i]) * out[i];
        // The 1e-12 keeps log10 away from zero: a silent window reads -240 dB instead of minus
        // infinity.
        const double db = 20 * std::log10(std::sqrt(sum / window) / reference + 1e-12);
        // The window's centre, taken as if output sample 0 stood at t = 0: window 0 lies at 0.01
        // s, which is 10 Hz for a 48 kHz input. A converter's delay is not subtracted; each
        // millisecond of it moves f by 1 Hz there.
        const double t = (w + 0.5) * window / vornask::kSpeechRate;
        const double f = top * t / seconds;
        // The lowest frequencies are left out because a 20 ms window holds few cycles of them, or
        // less than one, and the filter is still filling at the start. A low level there would say
        // nothing about the cutoff.
        if (!found && f > 1000 && db < -3.0) {
            r.minus3db_hz = f;
            found = true;
        }
        // The output's own Nyquist frequency is 8 kHz, so what these inputs leave behind is alias:
        // 9 kHz folds to 7 kHz, 10 kHz to 6 kHz. A window at 10 kHz or above counts in both
        // figures.
        if (f >= 9000) r.worst_9k_db = std::max(r.worst_9k_db, db);
        if (f >= 10000) r.worst_10k_db = std::max(r.worst_10k_db, db);
    }
    return r;
}

// The Speex quality whose filter length at this rate is nearest our tap count.
int nearest_speex_quality(std::uint32_t rate, std::uint64_t taps, int& length) {
    int best = 0;
    long best_gap = -1;
    for (int q = 0; q <= 10; ++q) {
        int err = 0;
        SpeexResamplerState* st = speex_resampler_init(1, rate, vornask::kSpeechRate, q, &err);
        // Speex gives its input latency as half the filter length, hence the doubling.
        const int len = 2 * speex_resampler_get_input_latency(st);
        speex_resampler_destroy(st);
        // Both lengths become signed before the subtraction; unsigned arithmetic would wrap
        // whenever the Speex filter is the shorter one.
        const long gap = std::labs(static_cast<long>(len) - static_cast<long>(taps));
        // The comparison is strict, so of two equally near qualities the lower wins. The negative
        // start makes quality 0 set both best and length.
        if (best_gap < 0 || gap < best_gap) {
            best = q;
            best_gap = gap;
            length = len;
        }
    }
    return best;
}

struct Contender {
    std::string name;
    ConverterFactory make;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const std::uint32_t rates[] = {48000, 44100};

    std::vector<std::pair<std::uint32_t, std::vector<Contender>>> plan;
    std::vector<std::string> notes;
    for (std::uint32_t rate : rates) {
        const std::uint64_t taps = Resampler(rate).taps();
        int length = 0;
        const int nearest = nearest_speex_quality(rate, taps, length);
        notes.push_back(std::to_string(rate) + " Hz: our filter has " + std::to_string(taps) +
                        " taps; the nearest Speex filter is quality " + std::to_string(nearest) +
                        " with about " + std::to_string(length) + " taps");
        std::vector<Contender> c = {{"ours", ours}, {"speex_q3", speex(3)}, {"speex_q5", speex(5)}};
        // Qualities 3 and 5 are in the list already; adding one again would time and print the
        // same filter twice.
        if (nearest != 3 && nearest != 5)
            c.push_back({"speex_q" + std::to_string(nearest) + "_nearest", speex(nearest)});
        c.push_back({"src_sinc_fastest", src_fastest});
        plan.emplace_back(rate, std::move(c));
    }

    // Each lambda copies its factory and rate, so a registered benchmark holds no reference into
    // plan.
    for (auto& [rate, contenders] : plan)
        for (auto& c : contenders)
            benchmark::RegisterBenchmark((c.name + "/" + std::to_string(rate)).c_str(),
                                         [make = c.make, rate = rate](benchmark::State& s) {
                                             run_timing(s, make, rate);
                                         })
                ->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n");
    for (const auto& note : notes) std::printf("%s\n", note.c_str());
    std::printf("\nStop-band rejection on a swept sine (level relative to the input):\n");
    std::printf("%-28s %12s %16s %17s\n", "converter", "-3 dB at", "worst >= 9 kHz", "worst >= 10 kHz");
    // Covers all contenders whatever benchmark filter was given, each with a fresh converter made
    // inside measure.
    for (auto& [rate, contenders] : plan)
        for (auto& c : contenders) {
            const Rejection r = measure(c.make, rate);
            std::printf("%-28s %9.0f Hz %13.1f dB %14.1f dB\n",
                        (c.name + "/" + std::to_string(rate)).c_str(), r.minus3db_hz, r.worst_9k_db,
                        r.worst_10k_db);
        }
    return 0;
}
