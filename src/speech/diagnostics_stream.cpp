#include <vector>

#include "net/websocket_url.h"
#include "speech/diagnostics.h"
#include "speech/live_stream.h"

namespace vornask {

Result<StreamProbeResult> stream_silence_probe(Account& account, const SttEndpoint& endpoint) {
    auto stream = TRY(start_live_stream(account, endpoint, LiveTextCallback{}));
    std::vector<std::int16_t> silence(12'800, 0);  // 0.8 s at 16 kHz
    push_audio_chunk(stream, silence);
    LiveOutcome outcome = finish_live_stream(std::move(stream));
    if (!outcome.recognised) return fail(outcome.message);
    auto url = TRY(stream_ws_url(endpoint));
    // The query carries the API key: the address is shown without it.
    std::string shown = serialize_url(url);
    shown.resize(std::min(shown.size(), shown.find('?')));
    return StreamProbeResult{std::move(outcome.text), std::move(shown)};
}

}  // namespace vornask
