#pragma once
// Between the microphone and a realtime session that is still being set up:
// the capture thread's chunks wait in the tap until the session exists, then
// go straight to it. Once the session is given up, chunks are dropped (the
// whole recording still reaches the upload).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "audio/recorder.h"
#include "speech/live_stream.h"

namespace vornask {

class LiveTap {
public:
    // Called on the capture thread for every chunk, and on the "audio" thread
    // for the tail flushed at the stop.
    void accept(std::span<const std::int16_t> chunk);

    // Hands what was buffered to the session's audio channel as one chunk and
    // forwards every later chunk to it, under one lock, so no chunk is lost or
    // reordered. Does nothing once the tap is disabled.
    void forward_to(Sender<AudioItem> session);

    // Drops what it holds; later chunks are dropped too.
    void disable();

    // For tests: the samples waiting for a session.
    std::vector<std::int16_t> buffered() const;

private:
    enum class Mode { buffering, forwarding, disabled };
    mutable std::mutex mutex_;
    Mode mode_ = Mode::buffering;
    std::vector<std::int16_t> buffer_;  // guarded by mutex_
    std::optional<Sender<AudioItem>> forward_;  // guarded by mutex_; set while forwarding
};

// The capture sink bound to the tap.
AudioSink live_tap_sink(std::shared_ptr<LiveTap> tap);

}  // namespace vornask
