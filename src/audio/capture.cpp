/*
 * Picks a device, builds the state of one stream and starts it. From then on the data callback
 * turns each buffer into filtered mono samples, reports their level and passes them to the
 * recorder. The recorder is shared by both callbacks and the returned Capture, and its mutex
 * guards what the callbacks write there. The sample type is chosen once, at opening, so the
 * callback does not have to test it for each buffer.
 */
#include "audio/capture.h"

#include "core/log.h"

namespace vornask {
namespace {

std::unique_ptr<CaptureDevice> find_device(AudioBackend& backend, const std::string& wanted) {
    if (!wanted.empty()) {
        auto devices = backend.input_devices();
        if (devices) {
            // Exact bytes: a name differing in case or a trailing blank is another device.
            for (auto& device : *devices)
                if (auto name = device->name(); name && *name == wanted) return std::move(device);
        }
        // Reached when the name matches nothing and also when the devices cannot be listed; an
        // empty name goes to the default without a warning.
        log_warn("找不到麦克风「" + wanted + "」，改用系统默认设备");
    }
    return backend.default_input_device();
}

template <class T>
CaptureDataCallback data_callback(std::shared_ptr<InputState> state) {
    return [state = std::move(state)](std::span<const std::byte> buffer) { on_input<T>(*state, buffer); };
}

}  // namespace

template <class T>
void on_input(InputState& state, std::span<const std::byte> buffer) {
    // Clearing keeps the vector's capacity, so buffers of a usual size need no new allocation on
    // the capture thread.
    state.mono.clear();
    mix_to_mono<T>(buffer, state.channels, state.mono);
    // The filter runs in place and before the meter, so a constant offset does not count as
    // loudness.
    state.dc.run(state.mono);
    emit_audio_level(state.meter, state.mono,
                     state.clock ? state.clock() : std::chrono::steady_clock::now());
    // The lock covers only the recorder; the mono buffer, filter and meter are touched by the data
    // callback alone, whose calls never overlap.
    std::lock_guard lock(state.recorder->mutex);
    resample_and_push(*state.recorder, state.mono, false);
}

// The template's body is in this source file, so each sample type that open_microphone can choose
// is instantiated here.
template void on_input<float>(InputState&, std::span<const std::byte>);
template void on_input<std::int16_t>(InputState&, std::span<const std::byte>);
template void on_input<std::int32_t>(InputState&, std::span<const std::byte>);
template void on_input<std::uint16_t>(InputState&, std::span<const std::byte>);

void on_stream_error(Recorder& recorder, const std::string& description) {
    log_error("录音出错：" + description);
    std::lock_guard lock(recorder.mutex);
    if (!recorder.error) recorder.error = description;
}

Result<Capture> open_microphone(AudioBackend& backend, std::shared_ptr<EventSink> app,
                                const std::string& device_name, AudioSink sink, SteadyClock clock) {
    std::unique_ptr<CaptureDevice> device = find_device(backend, device_name);
    if (!device) return fail(kNoMicrophoneMessage);

    std::string name = device->name().value_or(kUnknownDeviceName);
    auto format = device->default_input_format();
    if (!format) return fail("读取麦克风配置失败：" + format.error());
    const std::uint32_t rate = format->sample_rate;
    // A reported count of 0 is treated as mono.
    const std::uint16_t channels = format->channels < 2 ? 1 : format->channels;

    auto recorder = std::make_shared<Recorder>(rate, std::move(sink));
    const auto now = clock ? clock() : std::chrono::steady_clock::now();
    auto state = std::make_shared<InputState>(std::move(app), now, rate, channels, recorder, clock);

    CaptureDataCallback on_data;
    switch (format->format) {
        case SampleFormat::f32: on_data = data_callback<float>(state); break;
        case SampleFormat::i16: on_data = data_callback<std::int16_t>(state); break;
        case SampleFormat::i32: on_data = data_callback<std::int32_t>(state); break;
        case SampleFormat::u16: on_data = data_callback<std::uint16_t>(state); break;
        default:
            return fail("不支持的采样格式：" + std::string(sample_format_name(format->format)));
    }
    CaptureErrorCallback on_error = [recorder](const std::string& description) {
        on_stream_error(*recorder, description);
    };

    // Gets the device's format unchanged, so the buffers arrive in the sample type chosen above.
    auto stream = device->build_input_stream(*format, std::move(on_data), std::move(on_error));
    if (!stream) return fail("打开麦克风失败：" + stream.error());
    // On failure the stream is still owned here and is destroyed on return.
    if (auto started = (*stream)->start(); !started) return fail("启动录音失败：" + started.error());
    return Capture{std::move(*stream), std::move(name), std::move(recorder)};
}

}  // namespace vornask
