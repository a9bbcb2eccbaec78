#include "platform/pulse/pulse_cue_player.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "core/log.h"
#include "core/thread.h"

namespace vornask {

namespace {

// Samples written at a time: between two writes a newer cue takes over.
constexpr std::size_t kWriteSamples = 256;
// The server buffers this much ahead, which bounds how long a cut-off cue
// still sounds.
constexpr std::uint32_t kBufferMs = 40;

struct SimpleCloser {
    void operator()(pa_simple* s) const { pa_simple_free(s); }
};
using SimpleHandle = std::unique_ptr<pa_simple, SimpleCloser>;

struct Request {
    std::span<const std::int16_t> samples;
    std::uint32_t rate = 0;
};

}  // namespace

struct PulseCuePlayer::Impl {
    std::mutex mutex;
    std::condition_variable wake;
    std::optional<Request> next;  // guarded by mutex
    bool stopping = false;        // guarded by mutex
    std::thread thread;

    SimpleHandle stream;
    std::uint32_t stream_rate = 0;
    bool warned = false;

    void run() {
        for (;;) {
            Request request;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return stopping || next; });
                if (stopping) return;
                request = *next;
                next.reset();
            }
            play(request);
        }
    }

    bool newer_waiting() {
        std::lock_guard lock(mutex);
        return stopping || next.has_value();
    }

    bool open(std::uint32_t rate) {
        if (stream && stream_rate == rate) return true;
        stream.reset();
        pa_sample_spec spec{PA_SAMPLE_S16LE, rate, 1};
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(rate * kBufferMs / 1000 * sizeof(std::int16_t));
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(-1);
        int error = 0;
        stream.reset(pa_simple_new(nullptr, "Vornask", PA_STREAM_PLAYBACK, nullptr, "cue", &spec,
                                   nullptr, &attr, &error));
        if (!stream) {
            // Said once: without a sound server the program works, silently.
            if (!warned) log_warn(std::string("播放提示音失败：") + pa_strerror(error));
            warned = true;
            return false;
        }
        stream_rate = rate;
        return true;
    }

    void play(const Request& request) {
        if (!open(request.rate)) return;
        int error = 0;
        // What an earlier cue left in the buffer is cut off.
        pa_simple_flush(stream.get(), &error);
        for (std::size_t at = 0; at < request.samples.size(); at += kWriteSamples) {
            if (newer_waiting()) return;
            std::size_t count = std::min(kWriteSamples, request.samples.size() - at);
            if (pa_simple_write(stream.get(), request.samples.data() + at,
                                count * sizeof(std::int16_t), &error) < 0) {
                stream.reset();  // opened afresh for the next cue
                return;
            }
        }
    }
};

PulseCuePlayer::PulseCuePlayer() : impl_(std::make_unique<Impl>()) {
    Impl* impl = impl_.get();
    // Without its thread the cues are silent; nothing else depends on them.
    if (auto started = spawn_thread("cues", [impl] { impl->run(); }))
        impl_->thread = std::move(*started);
    else
        log_warn(started.error());
}

PulseCuePlayer::~PulseCuePlayer() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->wake.notify_all();
    // The thread may never have started (the cues were silent then).
    if (impl_->thread.joinable()) impl_->thread.join();
}

void PulseCuePlayer::play(std::span<const std::int16_t> samples, std::uint32_t rate) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->next = Request{samples, rate};
    }
    impl_->wake.notify_all();
}

}  // namespace vornask
