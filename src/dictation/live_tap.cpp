#include "dictation/live_tap.h"

namespace vornask {

void LiveTap::accept(std::span<const std::int16_t> chunk) {
    std::lock_guard lock(mutex_);
    switch (mode_) {
        case Mode::buffering: buffer_.insert(buffer_.end(), chunk.begin(), chunk.end()); break;
        // A session that has ended refuses the chunk; the upload still has it.
        case Mode::forwarding: (void)forward_->send(AudioChunk(chunk.begin(), chunk.end())); break;
        case Mode::disabled: break;
    }
}

void LiveTap::forward_to(const LiveStream& stream) {
    std::lock_guard lock(mutex_);
    if (mode_ == Mode::disabled) return;
    if (mode_ == Mode::buffering) {
        if (!buffer_.empty()) push_audio_chunk(stream, buffer_);
        buffer_ = {};
    }
    forward_ = stream.audio;
    mode_ = Mode::forwarding;
}

void LiveTap::disable() {
    std::lock_guard lock(mutex_);
    mode_ = Mode::disabled;
    buffer_ = {};
    forward_.reset();
}

std::vector<std::int16_t> LiveTap::buffered() const {
    std::lock_guard lock(mutex_);
    return buffer_;
}

AudioSink live_tap_sink(std::shared_ptr<LiveTap> tap) {
    return [tap = std::move(tap)](std::span<const std::int16_t> chunk) { tap->accept(chunk); };
}

}  // namespace vornask
