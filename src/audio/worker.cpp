#include "audio/worker.h"

#include "core/thread.h"

namespace vornask {
namespace {

struct Worker {
    std::shared_ptr<AudioBackend> backend;
    std::shared_ptr<EventSink> app;
    SteadyClock clock;
    std::unique_ptr<Capture> open;  // the recording in progress, if any

    void start(AudioCommand::Start& command) {
        open.reset();  // a second Start replaces the first recording, unheard
        auto capture = open_microphone(*backend, app, command.device, std::move(command.sink), clock);
        if (!capture) {
            command.reply.send(fail(capture.error()));
            return;
        }
        // A caller that stopped waiting will never send Stop for this one:
        // close the microphone rather than leave it recording.
        if (command.reply.send(Result<void>{})) return;
        open = std::make_unique<Capture>(std::move(*capture));
    }

    void stop(AudioCommand::Stop& command) {
        if (!open) {
            command.reply.send(std::nullopt);
            return;
        }
        std::shared_ptr<Recorder> recorder = open->recorder;
        std::string device = std::move(open->device);
        // The stream goes first, so no buffer can arrive after the flush.
        open.reset();

        RecordedAudio audio;
        audio.device = std::move(device);
        {
            std::lock_guard lock(recorder->mutex);
            resample_and_push(*recorder, {}, true);
            recorder->sink = nullptr;
            audio.samples = std::move(recorder->samples);
            recorder->samples = {};
            audio.error = std::move(recorder->error);
            recorder->error.reset();
        }
        command.reply.send(std::move(audio));
    }
};

}  // namespace

void audio_worker_loop(std::shared_ptr<AudioBackend> backend, std::shared_ptr<EventSink> app,
                       Receiver<AudioCommand> inbox, SteadyClock clock) {
    Worker worker{std::move(backend), std::move(app), std::move(clock), nullptr};
    while (auto message = inbox.recv()) {
        if (auto* start = std::get_if<AudioCommand::Start>(&message->command))
            worker.start(*start);
        else
            worker.stop(std::get<AudioCommand::Stop>(message->command));
    }
    worker.open.reset();
}

Result<std::thread> start_audio_thread(std::shared_ptr<AudioBackend> backend, std::shared_ptr<EventSink> app,
                               Receiver<AudioCommand> inbox) {
    auto shared_inbox = std::make_shared<Receiver<AudioCommand>>(std::move(inbox));
    return spawn_thread("audio", [backend = std::move(backend), app = std::move(app), shared_inbox] {
        audio_worker_loop(backend, app, std::move(*shared_inbox));
    });
}

}  // namespace vornask
