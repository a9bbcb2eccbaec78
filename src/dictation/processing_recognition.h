#pragma once
// The three roads from a recording to its transcript: an upload alone; the
// realtime stream alone, falling back to an upload; or both at once, when the
// endpoint asks for a final pass over the whole recording.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/result.h"
#include "dictation/processing_job.h"
#include "dictation/dictation_context.h"
#include "settings/settings.h"
#include "speech/live_stream.h"

namespace vornask {

using StopFlag = std::shared_ptr<std::atomic<bool>>;

// The transcript exactly as the recogniser returned it, or the message of
// the failure. Not logged here beyond the fallbacks' warnings.
Result<std::string> recognise(DictationContext& context, const Settings& settings,
                              std::span<const std::int16_t> samples,
                              std::optional<LiveStream> live, bool has_voice,
                              const CancelFlag& cancel);

// The body of the final pass's waiter: the stream's outcome, given up when
// either flag is set.
LiveOutcome wait_live_result(
    const std::function<LiveOutcome(LiveStream, const std::function<bool()>&)>& finish_live,
    LiveStream live, const StopFlag& stop, const CancelFlag& cancel);

}  // namespace vornask
