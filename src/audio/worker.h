#pragma once
// The "audio" thread: opens and closes the microphone for the controller,
// one recording at a time, and hands back the 16 kHz recording on Stop.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "audio/capture.h"
#include "core/channel.h"
#include "core/event_sink.h"
#include "core/oneshot.h"
#include "core/result.h"
#include "audio/audio_capture.h"

namespace vornask {

struct RecordedAudio {
    RecordingSamples samples;  // 16 kHz mono, in capture order
    std::string device;                 // the device actually opened
    std::optional<std::string> error;   // the first capture error, in the library's words
};

struct AudioCommand {
    // Opens `device` (empty: the default), replacing any open recording. The
    // sink gets every new chunk on the capture thread, and the tail on the
    // "audio" thread at Stop.
    struct Start {
        OneshotSender<Result<void>> reply;
        std::string device;
        AudioSink sink;
    };
    // Closes the microphone; the reply is empty when nothing was open.
    struct Stop {
        OneshotSender<std::optional<RecordedAudio>> reply;
    };
    std::variant<Start, Stop> command;
};

// Runs until every sender of `inbox` is gone, then closes any open microphone.
void audio_worker_loop(std::shared_ptr<AudioBackend> backend, std::shared_ptr<EventSink> app,
                       Receiver<AudioCommand> inbox, SteadyClock clock = {});

// Starts the thread "audio" running audio_worker_loop.
Result<std::thread> start_audio_thread(std::shared_ptr<AudioBackend> backend, std::shared_ptr<EventSink> app,
                               Receiver<AudioCommand> inbox);

}  // namespace vornask
