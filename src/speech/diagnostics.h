#pragma once
// The recognition test of the settings page: a short stretch of silence goes
// through the same code dictation uses, and each step reports what happened
// and how long it took. Stream channels are checked at their service's
// "/check" address and then streamed to; others get one upload.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "settings/settings.h"
#include "speech/endpoint.h"

namespace vornask {

class Account;

struct SttTestStep {
    std::string label;
    std::string detail;
    std::uint64_t ms = 0;
};

struct SttTestResult {
    SpeechProtocol protocol = SpeechProtocol::http;
    std::string endpoint;  // the address tested; never with its query (the key)
    std::vector<SttTestStep> steps;
    std::string text;
};

// {"protocol", "endpoint", "steps": [{"label", "detail", "ms"}], "text"}.
nlohmann::ordered_json stt_test_result_json(const SttTestResult& result);

// What the realtime step reports: the recognised text and the stream address
// without its query.
struct StreamProbeResult {
    std::string text;
    std::string shown_endpoint;
};
// Streams 0.8 s of silence to the endpoint and waits for the final result.
using StreamProbe = std::function<Result<StreamProbeResult>(const SttEndpoint&)>;

// The realtime recogniser's probe, used by run_stt_diagnostics.
Result<StreamProbeResult> stream_silence_probe(Account& account, const SttEndpoint& endpoint);

// The service check address of a stream endpoint: http(s), the stream path
// followed by "/check", no query.
Result<std::string> stream_check_url(const SttEndpoint& endpoint);

// Runs the test of `provider` with the page's speech settings, its requests
// through `account`'s HTTP client. Blocks for as long as the test takes.
Result<SttTestResult> run_stt_diagnostics(Account& account, const SpeechProviderChoice& provider,
                                          const SpeechSettings& stt);
// The same with the realtime step supplied by the caller.
Result<SttTestResult> run_stt_diagnostics(Account& account, const SpeechProviderChoice& provider,
                                          const SpeechSettings& stt, const StreamProbe& probe);

}  // namespace vornask
