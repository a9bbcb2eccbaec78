#pragma once
// Realtime recognition: the microphone audio of one recording goes to the
// speech service over a WebSocket while the user still talks, so the text is
// ready shortly after the hotkey is released.
//
// A caller starts a stream with start_live_stream, pushes 16 kHz chunks,
// then finish_live_stream sends the end marker and waits for the one
// outcome. Dropping the handle (and every copy of its audio sender) cancels
// the stream: its task closes the connection on its own.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/channel.h"
#include "core/event_sink.h"
#include "core/result.h"
#include "net/websocket.h"
#include "net/websocket_url.h"
#include "speech/endpoint.h"

namespace vornask {

class Account;

// Signed 16-bit samples, 16 kHz mono.
using AudioChunk = std::vector<std::int16_t>;
// An item of a stream's audio channel; nullopt is the end marker.
using AudioItem = std::optional<AudioChunk>;

struct LiveOutcome {
    bool recognised = false;
    std::string text;     // recognised: the final text; failed: what was recognised so far
    std::string message;  // failed: the finished sentence for the user

    static LiveOutcome success(std::string text);
    static LiveOutcome failure(std::string message, std::string partial);
    bool operator==(const LiveOutcome&) const = default;
};

// A failed outcome with nothing recognised, for outcomes callers make themselves.
LiveOutcome live_failure(std::string message);

struct LiveStream {
    Receiver<LiveOutcome> results;
    std::chrono::milliseconds final_wait{0};
    Sender<AudioItem> audio;
};

// Called with the running text whenever a partial or final result changes it.
using LiveTextCallback = std::function<void(const std::string&)>;

// Connects in the background and returns at once; fails only when the
// address or the opening request cannot be made (nothing is started then).
// TLS trusts what `account`'s HTTP client trusts; a refused login token of
// the builtin provider logs the account out. The account must outlive the
// stream's task.
Result<LiveStream> start_live_stream(Account& account, const SttEndpoint& endpoint,
                                     LiveTextCallback on_text);

// Queues a copy of the samples; never blocks, and a finished stream drops them.
void push_audio_chunk(const LiveStream& stream, std::span<const std::int16_t> samples);

// Sends the end marker and waits for the outcome, at most `final_wait` + 8 s.
// `cancelled`, when given, is asked every 100 ms. Blocks; call it on a plain thread.
LiveOutcome finish_live_stream(LiveStream stream, const std::function<bool()>& cancelled = {});

// The dictation's text callback: the running text goes to every window as
// "hud-transcript". The sink must outlive the stream (the shell's does).
LiveTextCallback hud_transcript_callback(EventSink& sink);

// ---- The pieces below are the stream's own; tests and diagnostics use them.

// finish_live_stream reading the time for its own deadline from `now`, and
// waiting at most `poll` for the outcome between two readings.
LiveOutcome finish_live_stream(LiveStream stream, const std::function<bool()>& cancelled,
                               const std::function<std::chrono::steady_clock::time_point()>& now,
                               std::chrono::milliseconds poll);

// clamp(timeout_secs, 5, 60) seconds.
std::chrono::milliseconds live_final_wait(std::uint64_t timeout_secs);

// The WebSocket address of an endpoint, with "key" (except for the builtin
// provider) and "sr" appended to its query. It carries the API key: never
// log it or put it in a message.
Result<ParsedUrl> stream_ws_url(const SttEndpoint& endpoint);

// The opening request for the endpoint, with a fresh key, and for the
// builtin provider the login token as a bearer header.
Result<WsRequest> build_ws_request(const SttEndpoint& endpoint);

// Finals in ascending index order; the partial, when given, as one more segment.
std::string join_segments(const std::map<std::int64_t, std::string>& finals);
std::string join_segments_with_partial(const std::map<std::int64_t, std::string>& finals,
                                       std::string_view partial);

// The service's own words from an "error" frame; without any, the whole
// frame as compact JSON with its keys in ascending order.
std::string server_error_text(const nlohmann::ordered_json& object);

// "<code> <reason>" of a close message, empty when it carried no code.
std::string close_frame_text(const WsMessage& close);

std::string ws_error_message(const WsFault& fault);

// The sentence for a fault while connecting (`connecting`) or while streaming.
// `bearer` is the login token of the builtin provider, nullopt for others;
// with one, `account` words the refusal (and forgets a refused login).
std::string handshake_error_message(const WsFault& fault, const std::optional<std::string>& bearer,
                                    std::string_view name, bool connecting,
                                    Account* account = nullptr);

// Each send of the stream must be done within this time, or the network is
// taken to be gone.
inline constexpr std::chrono::milliseconds kLiveSendTimeout{5000};

// Everything a stream task needs, moved into it.
struct LiveStreamTask {
    WsRequest request;
    std::optional<std::string> bearer;
    Account* account = nullptr;  // set with `bearer`
    std::string name;
    Receiver<AudioItem> audio;
    Sender<LiveOutcome> outcome;
    std::chrono::milliseconds final_wait{0};
    LiveTextCallback on_text;
    WsConnectOptions connect;
    std::chrono::milliseconds send_timeout = kLiveSendTimeout;
};

// Runs one stream to its end on the calling thread and sends its outcome.
void run_realtime_stream(LiveStreamTask task);

// Creates the channels and runs the task on a detached thread of its own.
// `connect` holds the 8 s budget and `send_timeout` each send's; only tests
// change them.
LiveStream spawn_live_stream(WsRequest request, std::optional<std::string> bearer, Account* account,
                             std::string name,
                             std::chrono::milliseconds final_wait, LiveTextCallback on_text,
                             WsConnectOptions connect = {},
                             std::chrono::milliseconds send_timeout = kLiveSendTimeout);

}  // namespace vornask
