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

void LiveTap::forward_to(Sender<AudioItem> session) {
    std::lock_guard lock(mutex_);
    if (mode_ == Mode::disabled) return;
    if (mode_ == Mode::buffering) {
        // A session that has ended refuses the chunk; the upload still has it.
        if (!buffer_.empty()) (void)session.send(AudioChunk(buffer_.begin(), buffer_.end()));
        buffer_ = {};
    }
    forward_ = std::move(session);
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
