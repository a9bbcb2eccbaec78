#pragma once
// Plays the cues through PulseAudio on a thread of its own: the caller never
// waits, and a new cue cuts off the one still playing.
#include <memory>

#include "dictation/hud_platform.h"

namespace vornask {

class PulseCuePlayer final : public CuePlayer {
public:
    PulseCuePlayer();
    ~PulseCuePlayer() override;
    PulseCuePlayer(const PulseCuePlayer&) = delete;
    PulseCuePlayer& operator=(const PulseCuePlayer&) = delete;

    void play(std::span<const std::int16_t> samples, std::uint32_t rate) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vornask
