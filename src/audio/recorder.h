#pragma once
// What the capture thread and the thread that stops a recording share: the
// resampler, the 16 kHz recording so far, the first capture error and the
// optional live tap. Everything here is touched only with `mutex` held.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/resampler.h"
#include "core/mapped_allocator.h"

namespace vornask {

// Receives each new chunk of 16 kHz mono samples as it is made; its length
// is whatever one capture buffer gave.
using AudioSink = std::function<void(std::span<const std::int16_t>)>;

// Room for 30 s at 16 kHz, so a normal dictation never reallocates.
inline constexpr std::size_t kRecordingReserve = 480'000;

// A recording's 16 kHz samples, in mappings of their own (see
// MappedAllocator): whatever length it reaches, its memory goes back to the
// system when the recording is dropped.
using RecordingSamples = std::vector<std::int16_t, MappedAllocator<std::int16_t>>;

struct Recorder {
    explicit Recorder(std::uint32_t input_rate, AudioSink sink_ = {})
        : resampler(input_rate), sink(std::move(sink_)) {
        samples.reserve(kRecordingReserve);
    }

    std::mutex mutex;
    Resampler resampler;
    RecordingSamples samples;
    std::optional<std::string> error;
    AudioSink sink;

    // Scratch space reused by every buffer.
    std::vector<float> filtered;
    std::vector<std::int16_t> chunk;
};

// Resamples `input` (nothing, with `flush`, to drain the tail), hands the
// new chunk to the sink and appends it to the recording. The caller holds
// `recorder.mutex`.
void resample_and_push(Recorder& recorder, std::span<const float> input, bool flush);

}  // namespace vornask
