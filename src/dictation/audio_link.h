#pragma once
// The controller's side of the "audio" thread: each request goes out with a
// one-shot reply and the controller waits for it a bounded time, so a stuck
// microphone never freezes the hotkeys.
#include <chrono>
#include <optional>
#include <string>

#include "audio/worker.h"

namespace vornask {

// How a request to open the microphone ended.
struct AudioStartOutcome {
    enum class Kind {
        opened,
        unsent,    // the audio thread is gone
        no_reply,  // no answer within the wait (or the answer was lost)
        failed,    // the audio thread's own message is in `error`
    };
    Kind kind = Kind::opened;
    std::string error;
};

inline constexpr auto kAudioReplyWait = std::chrono::seconds(5);

class AudioLink {
public:
    explicit AudioLink(Sender<AudioCommand> audio,
                       std::chrono::milliseconds reply_wait = kAudioReplyWait)
        : audio_(std::move(audio)), reply_wait_(reply_wait) {}

    AudioStartOutcome start(const std::string& device, AudioSink sink);
    // Empty when the thread is gone, does not answer in time, or had nothing open.
    std::optional<RecordedAudio> stop();
    // The answer is dropped unread.
    void stop_unanswered();

private:
    Sender<AudioCommand> audio_;
    std::chrono::milliseconds reply_wait_;
};

}  // namespace vornask
