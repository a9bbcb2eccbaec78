/*
 * Sends requests to the audio thread and turns a closed channel, a late answer or a reported error
 * into a plain result for the caller.
 */
#include "dictation/audio_link.h"

namespace vornask {

AudioStartOutcome AudioLink::start(const std::string& device, AudioSink sink) {
    auto [reply, answer] = make_oneshot<Result<void>>();
    if (!audio_.send({AudioCommand::Start{std::move(reply), device, std::move(sink)}}))
        return {AudioStartOutcome::Kind::unsent, {}};
    // After a timeout the request is still queued, so no_reply does not prove that the microphone
    // stayed closed.
    auto got = answer.recv_for(reply_wait_);
    if (got.status != RecvStatus::ok) return {AudioStartOutcome::Kind::no_reply, {}};
    if (!*got.value) return {AudioStartOutcome::Kind::failed, got.value->error()};
    return {AudioStartOutcome::Kind::opened, {}};
}

std::optional<RecordedAudio> AudioLink::stop() {
    auto [reply, answer] = make_oneshot<std::optional<RecordedAudio>>();
    if (!audio_.send({AudioCommand::Stop{std::move(reply)}})) return std::nullopt;
    auto got = answer.recv_for(reply_wait_);
    if (got.status != RecvStatus::ok) return std::nullopt;
    return std::move(*got.value);
}

void AudioLink::stop_unanswered() {
    // Only the sending half is kept; the receiving half goes at the end of this statement, so
    // nothing waits.
    auto reply = make_oneshot<std::optional<RecordedAudio>>().first;
    (void)audio_.send({AudioCommand::Stop{std::move(reply)}});
}

}  // namespace vornask
