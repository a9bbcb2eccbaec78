#pragma once
// Microphone capture as the core needs it: the input devices with their
// names, the system's default one, a device's own input format, and an input
// stream that hands interleaved buffers to a callback on the capture
// library's thread. Messages from the library (`Result` errors, the error
// callback) are its own descriptions; the core wraps them in its sentences.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace vornask {

enum class SampleFormat { i8, i16, i32, i64, u8, u16, u32, u64, f32, f64 };

// The short name shown in "不支持的采样格式：…".
constexpr std::string_view sample_format_name(SampleFormat format) {
    switch (format) {
        case SampleFormat::i8: return "I8";
        case SampleFormat::i16: return "I16";
        case SampleFormat::i32: return "I32";
        case SampleFormat::i64: return "I64";
        case SampleFormat::u8: return "U8";
        case SampleFormat::u16: return "U16";
        case SampleFormat::u32: return "U32";
        case SampleFormat::u64: return "U64";
        case SampleFormat::f32: return "F32";
        case SampleFormat::f64: return "F64";
    }
    return "?";
}

struct InputFormat {
    std::uint16_t channels = 1;
    std::uint32_t sample_rate = 0;
    SampleFormat format = SampleFormat::f32;
};

// One interleaved buffer in the stream's format, native byte order, whole
// frames; the bytes need not be aligned for the sample type.
using CaptureDataCallback = std::function<void(std::span<const std::byte>)>;
// An error the library reports while the stream runs; the stream is not
// stopped by it.
using CaptureErrorCallback = std::function<void(const std::string&)>;

class CaptureStream {
public:
    // Stops capture. Once the destructor has returned no callback runs, and
    // none is running.
    virtual ~CaptureStream() = default;
    virtual Result<void> start() = 0;
};

class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;
    // nullopt when the name cannot be read.
    virtual std::optional<std::string> name() const = 0;
    virtual Result<InputFormat> default_input_format() = 0;
    // Callbacks run on the library's capture thread, never at the same time.
    virtual Result<std::unique_ptr<CaptureStream>> build_input_stream(const InputFormat& format,
                                                                      CaptureDataCallback on_data,
                                                                      CaptureErrorCallback on_error) = 0;
};

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    // The microphones (never the monitors of outputs) in the library's order.
    virtual Result<std::vector<std::unique_ptr<CaptureDevice>>> input_devices() = 0;
    // The system's default recording device; null when there is none or it
    // cannot be had.
    virtual std::unique_ptr<CaptureDevice> default_input_device() = 0;
};

}  // namespace vornask
