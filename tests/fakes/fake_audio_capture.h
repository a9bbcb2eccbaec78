#pragma once
// A scripted capture library for tests: devices with any name, channel
// count, rate and sample format, failures at every step, and streams that
// the test drives by hand (buffers, errors, the device vanishing) while it
// watches which microphones are open.
#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "audio/audio_capture.h"

namespace vornask {

struct FakeDeviceSpec {
    std::optional<std::string> name;  // nullopt: the name cannot be read
    Result<InputFormat> format = InputFormat{};
    std::optional<std::string> build_error;
    std::optional<std::string> start_error;
    // Buffers delivered, in order, from inside start().
    std::vector<std::vector<std::byte>> on_start;
};

// A device by that name (nullopt: its name cannot be read) whose own format
// is 16 kHz mono 16-bit unless given.
inline FakeDeviceSpec fake_device(std::optional<std::string> name, std::uint32_t rate = 16000,
                                  std::uint16_t channels = 1, SampleFormat format = SampleFormat::i16) {
    FakeDeviceSpec spec;
    spec.name = std::move(name);
    spec.format = InputFormat{channels, rate, format};
    return spec;
}

template <class T>
std::vector<std::byte> sample_bytes(const std::vector<T>& samples) {
    std::vector<std::byte> out(samples.size() * sizeof(T));
    if (!out.empty()) std::memcpy(out.data(), samples.data(), out.size());
    return out;
}

// The test's handle on one stream that was built.
class FakeStreamControl {
public:
    FakeStreamControl(std::string device, InputFormat format, CaptureDataCallback on_data,
                      CaptureErrorCallback on_error)
        : device_(std::move(device)), format_(format), on_data_(std::move(on_data)),
          on_error_(std::move(on_error)) {}

    // Delivers a buffer as the capture thread would; false when the stream is
    // closed, not started, or its device is gone.
    bool feed_bytes(std::span<const std::byte> bytes) {
        std::lock_guard lock(mutex_);
        if (!open_ || !started_ || vanished_) return false;
        on_data_(bytes);
        return true;
    }
    template <class T>
    bool feed(const std::vector<T>& samples) {
        return feed_bytes(sample_bytes(samples));
    }
    // Reports an error; capture goes on.
    bool fail(const std::string& description) {
        std::lock_guard lock(mutex_);
        if (!open_) return false;
        on_error_(description);
        return true;
    }
    // The device is unplugged: one error, then silence for good.
    bool vanish(const std::string& description) {
        std::lock_guard lock(mutex_);
        if (!open_) return false;
        vanished_ = true;
        on_error_(description);
        return true;
    }

    bool open() const {
        std::lock_guard lock(mutex_);
        return open_;
    }
    bool started() const {
        std::lock_guard lock(mutex_);
        return started_;
    }
    const std::string& device() const { return device_; }
    const InputFormat& format() const { return format_; }

private:
    friend class FakeCaptureStream;
    std::string device_;
    InputFormat format_;
    CaptureDataCallback on_data_;
    CaptureErrorCallback on_error_;
    mutable std::mutex mutex_;
    bool open_ = true;
    bool started_ = false;
    bool vanished_ = false;
};

class FakeAudioBackend;

class FakeCaptureStream : public CaptureStream {
public:
    FakeCaptureStream(FakeAudioBackend& backend, std::shared_ptr<FakeStreamControl> control,
                      std::optional<std::string> start_error,
                      std::vector<std::vector<std::byte>> on_start)
        : backend_(backend), control_(std::move(control)), start_error_(std::move(start_error)),
          on_start_(std::move(on_start)) {}
    ~FakeCaptureStream() override;
    Result<void> start() override;

private:
    FakeAudioBackend& backend_;
    std::shared_ptr<FakeStreamControl> control_;
    std::optional<std::string> start_error_;
    std::vector<std::vector<std::byte>> on_start_;
};

class FakeAudioBackend : public AudioBackend {
public:
    // The script. Change it only while no stream is being opened.
    std::vector<FakeDeviceSpec> devices;
    std::optional<std::size_t> default_index;  // index into `devices`; none: no default
    std::optional<std::string> list_error;
    // When set, each start() waits (up to 10 s) until this many streams have
    // started, proving they run at the same time.
    std::size_t rendezvous = 0;

    Result<std::vector<std::unique_ptr<CaptureDevice>>> input_devices() override;
    std::unique_ptr<CaptureDevice> default_input_device() override;

    std::size_t streams_built() const {
        std::lock_guard lock(mutex_);
        return streams_.size();
    }
    std::size_t streams_open() const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (auto& s : streams_) n += s->open() ? 1 : 0;
        return n;
    }
    std::size_t most_open_at_once() const {
        std::lock_guard lock(mutex_);
        return most_open_;
    }
    bool rendezvous_missed() const {
        std::lock_guard lock(mutex_);
        return rendezvous_missed_;
    }
    // The i-th stream built, in build order.
    std::shared_ptr<FakeStreamControl> stream(std::size_t i) const {
        std::lock_guard lock(mutex_);
        return i < streams_.size() ? streams_[i] : nullptr;
    }
    std::shared_ptr<FakeStreamControl> last_stream() const {
        std::lock_guard lock(mutex_);
        return streams_.empty() ? nullptr : streams_.back();
    }
    // Waits until `n` streams have been built (another thread opens them).
    bool wait_for_streams(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return streams_.size() >= n; });
    }

private:
    friend class FakeCaptureDevice;
    friend class FakeCaptureStream;

    std::shared_ptr<FakeStreamControl> add_stream(std::string device, InputFormat format,
                                                  CaptureDataCallback on_data,
                                                  CaptureErrorCallback on_error) {
        auto control = std::make_shared<FakeStreamControl>(std::move(device), format,
                                                           std::move(on_data), std::move(on_error));
        std::lock_guard lock(mutex_);
        streams_.push_back(control);
        std::size_t open = 0;
        for (auto& s : streams_) open += s->open() ? 1 : 0;
        most_open_ = std::max(most_open_, open);
        changed_.notify_all();
        return control;
    }
    void started() {
        std::unique_lock lock(mutex_);
        ++started_;
        changed_.notify_all();
        if (rendezvous == 0) return;
        if (!changed_.wait_for(lock, std::chrono::seconds(10), [&] { return started_ >= rendezvous; }))
            rendezvous_missed_ = true;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<FakeStreamControl>> streams_;
    std::size_t most_open_ = 0;
    std::size_t started_ = 0;
    bool rendezvous_missed_ = false;
};

class FakeCaptureDevice : public CaptureDevice {
public:
    FakeCaptureDevice(FakeAudioBackend& backend, FakeDeviceSpec spec)
        : backend_(backend), spec_(std::move(spec)) {}
    std::optional<std::string> name() const override { return spec_.name; }
    Result<InputFormat> default_input_format() override { return spec_.format; }
    Result<std::unique_ptr<CaptureStream>> build_input_stream(const InputFormat& format,
                                                              CaptureDataCallback on_data,
                                                              CaptureErrorCallback on_error) override {
        if (spec_.build_error) return fail(*spec_.build_error);
        auto control = backend_.add_stream(spec_.name.value_or(""), format, std::move(on_data),
                                           std::move(on_error));
        return std::unique_ptr<CaptureStream>(
            std::make_unique<FakeCaptureStream>(backend_, control, spec_.start_error, spec_.on_start));
    }

private:
    FakeAudioBackend& backend_;
    FakeDeviceSpec spec_;
};

inline Result<std::vector<std::unique_ptr<CaptureDevice>>> FakeAudioBackend::input_devices() {
    if (list_error) return fail(*list_error);
    std::vector<std::unique_ptr<CaptureDevice>> out;
    for (const auto& spec : devices) out.push_back(std::make_unique<FakeCaptureDevice>(*this, spec));
    return out;
}

inline std::unique_ptr<CaptureDevice> FakeAudioBackend::default_input_device() {
    if (!default_index || *default_index >= devices.size()) return nullptr;
    return std::make_unique<FakeCaptureDevice>(*this, devices[*default_index]);
}

inline FakeCaptureStream::~FakeCaptureStream() {
    // Taking the stream's lock waits for a callback in flight to finish; the
    // callbacks are released with the stream, as a real library does.
    CaptureDataCallback on_data;
    CaptureErrorCallback on_error;
    std::lock_guard lock(control_->mutex_);
    control_->open_ = false;
    on_data.swap(control_->on_data_);
    on_error.swap(control_->on_error_);
}

inline Result<void> FakeCaptureStream::start() {
    if (start_error_) return fail(*start_error_);
    {
        std::lock_guard lock(control_->mutex_);
        control_->started_ = true;
    }
    backend_.started();
    for (const auto& buffer : on_start_) control_->feed_bytes(buffer);
    return {};
}

}  // namespace vornask
