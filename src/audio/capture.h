#pragma once
// Opening a microphone: the device by name (or the default), its own format,
// a stream whose buffers go down-mix → DC filter → level meter → resampler →
// sink and recording. Used by the "audio" thread and the microphone tests.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "audio/input_samples.h"
#include "audio/level_meter.h"
#include "audio/recorder.h"
#include "core/event_sink.h"
#include "core/result.h"
#include "audio/audio_capture.h"

namespace vornask {

inline constexpr const char* kUnknownDeviceName = "未知设备";
// The refusal when there is no microphone to open at all.
inline constexpr const char* kNoMicrophoneMessage =
    "没有找到可用的麦克风，检查设备是否连接，或在系统声音设置里启用录音设备";

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// One open microphone. Dropping it (or its stream) stops capture.
struct Capture {
    std::unique_ptr<CaptureStream> stream;
    std::string device;  // name of the device actually opened
    std::shared_ptr<Recorder> recorder;
};

// What the data callback of one stream owns.
struct InputState {
    InputState(std::shared_ptr<EventSink> app, std::chrono::steady_clock::time_point now,
               std::uint32_t rate, std::uint16_t channels_, std::shared_ptr<Recorder> recorder_,
               SteadyClock clock_)
        : meter(make_level_meter(std::move(app), now)),
          dc(rate),
          recorder(std::move(recorder_)),
          channels(channels_ < 2 ? 1 : channels_),
          clock(std::move(clock_)) {}

    LevelMeter meter;
    DcFilter dc;
    std::shared_ptr<Recorder> recorder;
    std::uint16_t channels;
    SteadyClock clock;
    std::vector<float> mono;  // reused for every buffer
};

// The data callback for samples of type T (float, int16_t, int32_t, uint16_t).
template <class T>
void on_input(InputState& state, std::span<const std::byte> buffer);

// The error callback: logs "录音出错：…" and keeps the first description.
void on_stream_error(Recorder& recorder, const std::string& description);

// `app` null: no level events (microphone tests). `clock` empty: the steady clock.
Result<Capture> open_microphone(AudioBackend& backend, std::shared_ptr<EventSink> app,
                                const std::string& device, AudioSink sink, SteadyClock clock = {});

}  // namespace vornask
