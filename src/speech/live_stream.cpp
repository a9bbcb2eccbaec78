/*
 * Streams recorded audio over a WebSocket to a speech service and turns its JSON replies into
 * running text and one final outcome. Chunks go from the caller's channel through a forwarding job
 * into AudioMailbox, and StreamRun, on the stream job, polls that mailbox together with the
 * socket. Replies update the finished segments and the current partial, which are joined for the
 * text callback and the outcome. The caller starts a stream, pushes chunks, then calls
 * finish_live_stream, which sends the end mark and waits for the outcome. Dropping the audio
 * sender instead gives the stream up, even while it is still connecting.
 */
#include "speech/live_stream.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>

#include "account/account.h"
#include "core/json_text.h"
#include "core/mapped_allocator.h"
#include "core/text.h"
#include "core/background_jobs.h"
#include "net/http_client.h"
#include "net/net_error.h"
#include "net/wording.h"

namespace vornask {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// After "ready", audio leaves in frames of at least 40 ms.
constexpr std::size_t kMinFrameSamples = 640;
// The waiter gives the task this much longer than the task's own deadline.
constexpr auto kWaiterGrace = 8s;

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Adds a trimmed segment, with a space only where ASCII text meets an ASCII letter or digit.
// "hello" and "world" give "hello world", "Hi." and "there" give "Hi. there", but "你好" and "world"
// give "你好world", and a segment starting with a comma is attached directly. Blank segments leave
// the text as it was.
void append_segment(std::string& text, std::string_view segment) {
    segment = trim(segment);
    if (segment.empty()) return;
    if (!text.empty()) {
        char last = text.back();
        bool last_ascii = static_cast<unsigned char>(last) < 0x80;
        if (last_ascii && !is_ascii_space(last) && is_ascii_alnum(segment.front())) text += ' ';
    }
    text += segment;
}

// A missing member and one of another type both give "", so an odd reply cannot raise a type error
// here.
std::string string_member(const nlohmann::ordered_json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Audio items handed from the caller's channel to the stream task. The task
// waits on the socket and on this mailbox's eventfd together.
class AudioMailbox {
public:
    // `end` means the recording is complete and a result is wanted; `closed` means the caller's
    // channel is gone and the stream is to be abandoned.
    enum class Kind { chunk, end, closed };
    struct Item {
        Kind kind;
        AudioChunk samples;
    };

    // Non-blocking, so clear_signal() returns at once even when the counter is already zero.
    AudioMailbox() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
        if (fd_ < 0) throw std::runtime_error("eventfd for the audio mailbox");
    }
    ~AudioMailbox() { ::close(fd_); }
    AudioMailbox(const AudioMailbox&) = delete;
    AudioMailbox& operator=(const AudioMailbox&) = delete;

    int fd() const { return fd_; }

    // Set with the `closed` item: whoever streams has given the stream up.
    const std::atomic<bool>& closed() const { return closed_; }

    // False once the task has ended: nobody takes items any more.
    bool put(Item item) {
        // Raised before the item is queued and outside the lock: during connecting nobody takes
        // items, and this flag is what the connect options watch for cancellation.
        if (item.kind == Kind::closed) closed_ = true;
        {
            std::lock_guard lock(mutex_);
            if (task_gone_) return false;
            items_.push_back(std::move(item));
        }
        // The signal follows the push, so a task woken by it finds the item. Several puts may add
        // up to a single wakeup, which is why readers ask has_items() and do not count signals.
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
        return true;
    }

    std::optional<Item> take() {
        std::lock_guard lock(mutex_);
        if (items_.empty()) return std::nullopt;
        Item item = std::move(items_.front());
        items_.pop_front();
        return item;
    }

    bool has_items() {
        std::lock_guard lock(mutex_);
        return !items_.empty();
    }

    // One read returns the whole eventfd counter and resets it to zero, however many puts it
    // stands for. Look at the queue after this call, not before: an item put between a look and
    // the clear would lose its wakeup.
    void clear_signal() {
        std::uint64_t count;
        [[maybe_unused]] auto n = ::read(fd_, &count, sizeof count);
    }

    // Takes the same mutex as put(), so an item is either queued before this and discarded here,
    // or refused afterwards. Nothing piles up for a task that has ended.
    void task_ended() {
        std::lock_guard lock(mutex_);
        task_gone_ = true;
        items_.clear();
    }

private:
    int fd_;
    // Guards items_ and task_gone_; closed_ is atomic because it is read without this lock.
    std::mutex mutex_;
    std::deque<Item> items_;
    bool task_gone_ = false;
    std::atomic<bool> closed_{false};
};

// Moves items from the caller's channel into the mailbox until the channel
// closes or the task is gone. It blocks on the channel, so it has a thread
// of its own, which ends when the last audio sender is dropped.
void forward_audio(Receiver<AudioItem>& audio, AudioMailbox& mailbox) {
    while (true) {
        // Two levels of optional: an empty outer one means the channel closed, an empty inner one
        // is the caller's end mark. The loop goes on after an end mark, so that a later close is
        // still passed on.
        std::optional<AudioItem> item = audio.recv();
        if (!item) {
            mailbox.put({AudioMailbox::Kind::closed, {}});
            return;
        }
        AudioMailbox::Item mail{*item ? AudioMailbox::Kind::chunk : AudioMailbox::Kind::end, {}};
        if (*item) mail.samples = std::move(**item);
        if (!mailbox.put(std::move(mail))) return;
    }
}

// The state machine of one connected stream, run on a single thread, so its own fields need no
// lock. Each turn handles one event, and the first handler to set outcome_ ends the loop. The
// task, connection and mailbox are borrowed and must outlive run().
class StreamRun {
public:
    StreamRun(LiveStreamTask& task, WsConnection& connection, AudioMailbox& mailbox)
        : task_(task), conn_(connection), mailbox_(mailbox) {}

    LiveOutcome run() {
        unsigned turn = 0;
        while (!outcome_) {
            // Checked before polling, because messages the connection already holds need not make
            // the socket readable again.
            bool ready[3] = {mailbox_.has_items(), conn_.has_buffered(), deadline_passed()};
            if (!ready[0] && !ready[1] && !ready[2]) {
                wait(ready);
                // A wakeup may bring nothing, for instance after an interrupted poll. The loop
                // then starts over without advancing the turn.
                if (!ready[0] && !ready[1] && !ready[2]) continue;
            }
            // When several sources are ready at once none of them is favoured.
            for (unsigned k = 0; k < 3; ++k) {
                // The starting source moves on with each turn: turn 0 tries audio, frame,
                // deadline; turn 1 tries frame, deadline, audio. Steady audio therefore cannot
                // keep replies or the timeout from being handled.
                unsigned source = (turn + k) % 3;
                if (!ready[source]) continue;
                if (source == 0) on_audio();
                else if (source == 1) on_frame();
                else fail("等待识别结果超时");
                break;
            }
            ++turn;
        }
        return std::move(*outcome_);
    }

private:
    bool deadline_passed() const { return deadline_ && Clock::now() >= *deadline_; }

    void wait(bool (&ready)[3]) {
        pollfd fds[2] = {{conn_.fd(), conn_.poll_events(), 0}, {mailbox_.fd(), POLLIN, 0}};
        // -1 waits without limit, which holds until the end mark sets a deadline.
        int timeout = -1;
        if (deadline_) {
            // Rounded up, so that 0.4 ms left becomes a 1 ms wait and not a busy loop of zero
            // waits. The clamp turns a passed deadline into 0 and keeps a very long one within
            // int.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now());
            timeout = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1 << 30));
        }
        int n = ::poll(fds, 2, timeout);
        if (n < 0 && errno != EINTR) throw std::runtime_error("poll failed in the realtime stream");
        // Cleared before has_items() is asked, so a put arriving in between is either seen now or
        // signals the next poll.
        if (fds[1].revents) mailbox_.clear_signal();
        ready[0] = mailbox_.has_items();
        ready[1] = n > 0 && fds[0].revents != 0;
        ready[2] = deadline_passed();
    }

    std::string running_text() const { return join_segments_with_partial(finals_, partial_); }

    // The text recognised so far travels with the failure, so the caller can still use it.
    // Handlers must return after this, since a second call would replace the first message.
    void fail(std::string message) { outcome_ = LiveOutcome::failure(std::move(message), running_text()); }

    void show_text() {
        // Runs on the stream's thread: while the callback works, neither audio nor replies are
        // handled.
        if (task_.on_text) task_.on_text(running_text());
    }

    void on_audio() {
        auto item = mailbox_.take();
        if (!item) return;
        switch (item->kind) {
            case AudioMailbox::Kind::closed:
                conn_.close();
                fail("已取消");
                return;
            case AudioMailbox::Kind::end:
                // A repeated end mark is ignored, so it can neither push the deadline back nor
                // send a second stop.
                if (ended_) return;
                ended_ = true;
                // The wait for the result is counted from the end of the recording, not from the
                // start of the stream.
                deadline_ = Clock::now() + task_.final_wait;
                // What is pending goes out first, even if shorter than a full frame, and then the
                // stop. If the service is not ready yet, the "ready" branch of on_text_frame()
                // does both later.
                if (ready_ && send_audio()) send_stop();
                return;
            case AudioMailbox::Kind::chunk:
                if (ended_) return;
                // Short chunks add up: with chunks of 320 samples, the second one reaches 640 and
                // both leave as one frame of 1280 bytes. Until the service is ready they are only
                // collected.
                pending_.insert(pending_.end(), item->samples.begin(), item->samples.end());
                if (ready_ && pending_.size() >= kMinFrameSamples) send_audio();
                return;
        }
    }

    void on_frame() {
        auto received = conn_.receive();
        if (!received) {
            if (received.error().kind == WsFault::Kind::closed) fail("连接被服务端关闭");
            else fail(handshake_error_message(received.error(), task_.bearer, task_.name, false,
                                                task_.account));
            return;
        }
        // Success without a message means there is nothing to handle yet, so the loop simply waits
        // again.
        if (!received->has_value()) return;
        const WsMessage& message = **received;
        switch (message.kind) {
            case WsMessage::Kind::close:
                // The trim removes the space left over when the close frame has no code or no
                // reason.
                fail(std::string(trim("连接被关闭 " + close_frame_text(message))));
                return;
            case WsMessage::Kind::text: on_text_frame(message.payload); return;
            default: return;  // binary, ping (answered by the connection), pong
        }
    }

    void on_text_frame(const std::string& payload) {
        auto parsed = parse_json_reply(payload);
        // Frames that are not JSON objects are skipped, as are unknown types below; neither ends
        // the stream.
        if (!parsed || !parsed->is_object()) return;
        const nlohmann::ordered_json& object = *parsed;
        std::string type = string_member(object, "type");
        std::string text = string_member(object, "text");
        if (type == "ready") {
            ready_ = true;
            // The whole backlog leaves as one frame. If that fails the outcome is already set, so
            // no stop may follow. If the recording ended before the service was ready, the stop
            // held back by on_audio() is sent now.
            if (!pending_.empty() && !send_audio()) return;
            if (ended_) send_stop();
        } else if (type == "partial") {
            // Each partial replaces the one before it and is not appended.
            partial_ = std::move(text);
            show_text();
        } else if (type == "final") {
            // A final without a usable index goes after those received so far: with 0 and 1 stored
            // it becomes 2.
            auto index = static_cast<std::int64_t>(finals_.size());
            auto it = object.find("index");
            if (it != object.end() && it->is_number_integer()) {
                // The JSON library stores non-negative integers as unsigned, so values above
                // INT64_MAX must be sorted out before the cast; they keep the default index.
                // Negative ones take the other branch and sort before 0.
                if (it->is_number_unsigned()) {
                    auto value = it->get<std::uint64_t>();
                    if (value <= static_cast<std::uint64_t>(INT64_MAX)) index = static_cast<std::int64_t>(value);
                } else {
                    index = it->get<std::int64_t>();
                }
            }
            // A final repeated under the same index overwrites the earlier text. The partial is
            // cleared with it, or the same words could show twice.
            finals_[index] = std::move(text);
            partial_.clear();
            show_text();
        } else if (type == "done") {
            conn_.close();
            // "done" counts as success only after the end mark, and the result is built from the
            // finals alone, without any remaining partial. Before the end mark it is a failure
            // that keeps the text so far.
            if (ended_) outcome_ = LiveOutcome::success(join_segments(finals_));
            else fail("服务端提前结束了实时识别");
        } else if (type == "error") {
            fail("识别服务报错：" + server_error_text(object));
        }
    }

    // Sends everything pending as one binary frame; false when the stream failed.
    bool send_audio() {
        if (pending_.empty()) return true;
        std::string bytes;
        bytes.resize(pending_.size() * 2);
        for (std::size_t i = 0; i < pending_.size(); ++i) {
            // Each sample becomes two bytes, low byte first, whatever the machine's byte order: -2
            // is 0xFFFE and is sent as FE FF.
            auto v = static_cast<std::uint16_t>(pending_[i]);
            bytes[2 * i] = static_cast<char>(v & 0xFF);
            bytes[2 * i + 1] = static_cast<char>(v >> 8);
        }
        // Emptied before the send is known to work. Nothing is retried, because a failed send ends
        // the stream.
        pending_.clear();
        auto sent = conn_.send(WsOpcode::binary, bytes, send_deadline());
        if (sent) return true;
        // send_deadline() may have been cut short by the stream's deadline, so a timeout is
        // reported as a missing result if that has passed, and otherwise as a network problem.
        if (sent.error().kind != WsFault::Kind::timeout) fail("发送音频失败：" + sent.error().description);
        else if (deadline_passed()) fail("等待识别结果超时");
        else fail("发送音频超时，网络可能断了");
        return false;
    }

    // Callers may ignore the return value, since a failure has already set outcome_ through
    // fail().
    bool send_stop() {
        auto sent = conn_.send(WsOpcode::text, R"({"type":"stop"})", send_deadline());
        if (sent) return true;
        if (sent.error().kind != WsFault::Kind::timeout) fail("发送结束信号失败：" + sent.error().description);
        else if (deadline_passed()) fail("等待识别结果超时");
        else fail("发送结束信号超时，网络可能断了");
        return false;
    }

    // A send may not outlast the stream's own deadline: nothing else is
    // taken while it waits, so the deadline could not end the stream.
    Clock::time_point send_deadline() const {
        // With a send timeout of 10 s but 3 s left until the deadline, the send gives up after 3
        // s.
        auto limit = Clock::now() + task_.send_timeout;
        return deadline_ ? std::min(limit, *deadline_) : limit;
    }

    LiveStreamTask& task_;
    WsConnection& conn_;
    AudioMailbox& mailbox_;
    // The audio not yet sent: a frame's worth once the service is ready, but
    // all the recording so far while it is not, however long that lasts.
    std::vector<std::int16_t, MappedAllocator<std::int16_t>> pending_;
    bool ready_ = false;
    bool ended_ = false;
    // Empty until the end mark arrives; while recording, the stream has no time limit of its own.
    std::optional<Clock::time_point> deadline_;
    std::string partial_;
    // Keyed by segment index, so joining follows that order even when finals arrive out of order.
    std::map<std::int64_t, std::string> finals_;
    std::optional<LiveOutcome> outcome_;
};

}  // namespace

LiveOutcome LiveOutcome::success(std::string text) {
    LiveOutcome outcome;
    outcome.recognised = true;
    outcome.text = std::move(text);
    return outcome;
}

// `partial` is the text recognised before the failure, empty if there was none; `recognised` keeps
// its default.
LiveOutcome LiveOutcome::failure(std::string message, std::string partial) {
    LiveOutcome outcome;
    outcome.message = std::move(message);
    outcome.text = std::move(partial);
    return outcome;
}

LiveOutcome live_failure(std::string message) { return LiveOutcome::failure(std::move(message), ""); }

// Limits the configured seconds to 5 to 60: 0 gives 5 s, 30 stays 30 s, 300 gives 60 s.
std::chrono::milliseconds live_final_wait(std::uint64_t timeout_secs) {
    return std::chrono::seconds(std::clamp<std::uint64_t>(timeout_secs, 5, 60));
}

Result<ParsedUrl> stream_ws_url(const SttEndpoint& endpoint) {
    const bool builtin = endpoint.provider == SpeechProvider::builtin;
    std::string_view key = trim(endpoint.api_key);
    if (key.empty())
        return fail(builtin ? "还没登录 Vornask 账号：到 设置 → 账号 登录后就能用内置服务"
                            : "实时识别必须填写 API Key");
    std::string_view base = trim(endpoint.base_url);
    if (base.empty()) return fail("没有填写服务地址");
    auto url = parse_url(base);
    if (!url) return fail("服务地址格式不对：" + std::string(base));
    if (url->scheme == "http") url->scheme = "ws";
    else if (url->scheme == "https") url->scheme = "wss";
    else if (url->scheme != "ws" && url->scheme != "wss")
        return fail("不支持的地址协议：" + url->scheme);
    url->path = normalize_base_path(url->path) + "/audio/transcriptions/stream";
    // The builtin provider's token is left out here; build_ws_request() puts it into the
    // Authorization header.
    if (!builtin) append_query_pair(*url, "key", key);
    append_query_pair(*url, "sr", "16000");
    return url;
}

Result<WsRequest> build_ws_request(const SttEndpoint& endpoint) {
    auto url = TRY(stream_ws_url(endpoint));
    auto request = make_ws_request(url, new_ws_key());
    if (!request) return fail("实时识别地址不对：" + request.error());
    if (endpoint.provider == SpeechProvider::builtin) {
        std::string bearer = "Bearer " + std::string(trim(endpoint.api_key));
        // Checked before the header is added, so a token that cannot stand in a header ends in a
        // request to log in again.
        if (!is_valid_header_value(bearer)) return fail("登录信息格式不对，请重新登录");
        request->headers.emplace_back("Authorization", std::move(bearer));
    }
    return request;
}

// Goes through the map in ascending index order: a final 1 "world" that arrived before a final 0
// "hello" still gives "hello world".
std::string join_segments(const std::map<std::int64_t, std::string>& finals) {
    std::string text;
    for (const auto& [index, segment] : finals) append_segment(text, segment);
    return text;
}

std::string join_segments_with_partial(const std::map<std::int64_t, std::string>& finals,
                                       std::string_view partial) {
    std::string text = join_segments(finals);
    append_segment(text, partial);
    return text;
}

// Tries "message", then "error.message", then "error" as a string, and finally the whole object as
// JSON, so there is some text to show even for an unfamiliar shape. {"error":{"message":"busy"}}
// gives "busy".
std::string server_error_text(const nlohmann::ordered_json& object) {
    auto message = object.find("message");
    if (message != object.end() && message->is_string()) return message->get<std::string>();
    auto error = object.find("error");
    if (error != object.end()) {
        if (error->is_object()) {
            auto inner = error->find("message");
            if (inner != error->end() && inner->is_string()) return inner->get<std::string>();
        }
        if (error->is_string()) return error->get<std::string>();
    }
    return sorted_compact_json(object);
}

// Gives the code and reason, such as "1011 overloaded", or an empty text when the frame carried no
// code.
std::string close_frame_text(const WsMessage& close) {
    if (!close.close_code) return {};
    return std::to_string(*close.close_code) + " " + close.payload;
}

std::string ws_error_message(const WsFault& fault) {
    switch (fault.kind) {
        case WsFault::Kind::closed: return "连接已经关闭";
        case WsFault::Kind::io:
        case WsFault::Kind::dns: {
            // Both kinds go through the connect-error wording first; the general network hint is
            // used only when that has no reason to give.
            auto cause = fault.kind == WsFault::Kind::dns ? NetCauseKind::dns : NetCauseKind::io;
            if (auto reason = classify_connect_error(NetFailure::of(cause, fault.os_error, fault.description)))
                return *reason;
            return "网络不通，检查一下网络或代理设置";
        }
        case WsFault::Kind::tls: return "安全连接失败（证书或 TLS 有问题）";
        case WsFault::Kind::address: return "地址格式不对";
        default: return fault.description;
    }
}

std::string handshake_error_message(const WsFault& fault, const std::optional<std::string>& bearer,
                                    std::string_view name, bool connecting, Account* account) {
    // An HTTP status means the server answered and refused the upgrade, so its reply decides the
    // wording. With a token the account explains it if there is one; without a token, 401 points
    // to the key and other statuses quote up to 200 characters of the body. `connecting` matters
    // only for the remaining faults.
    if (fault.kind == WsFault::Kind::http_status) {
        std::string body = decode_utf8_lossy(fault.body);
        auto status = static_cast<std::uint16_t>(fault.status);
        if (bearer && account) return account->describe_error_status(status, body, *bearer);
        if (bearer) return builtin_error_text(status, body);
        if (status == 401) return "Key 无效或没有语音权限（401）";
        return "实时识别握手失败 " + http_status_text(status) + "：" + truncate_chars(body, 200);
    }
    if (connecting) return "连接" + std::string(name) + "失败：" + ws_error_message(fault);
    return std::string(name) + "的实时识别中断了：" + ws_error_message(fault);
}

void run_realtime_stream(LiveStreamTask task) {
    LiveOutcome outcome;
    {
        // The audio is taken from the start, so a stream given up (its
        // channel closed) while it still connects ends the connecting too.
        auto mailbox = std::make_shared<AudioMailbox>();
        auto audio = std::make_shared<Receiver<AudioItem>>(std::move(task.audio));
        auto forwarding = program_jobs().start(
            "live-audio", [audio, mailbox] { forward_audio(*audio, *mailbox); });
        // However the run ends, the forwarder must stop queueing for it.
        struct EndMailbox {
            AudioMailbox& mailbox;
            // Being a destructor, this also runs when StreamRun throws, for example on a failed
            // poll.
            ~EndMailbox() { mailbox.task_ended(); }
        } end_mailbox{*mailbox};
        // Points into the mailbox, which stays alive for the whole connect call.
        task.connect.cancel = &mailbox->closed();
        if (!forwarding) {
            outcome = live_failure(task.name + "的实时识别中断了：" + forwarding.error());
        } else if (auto connection = WsConnection::connect(task.request, task.connect); !connection) {
            const WsFault& fault = connection.error();
            if (fault.kind == WsFault::Kind::cancelled) outcome = live_failure("已取消");
            else if (fault.kind == WsFault::Kind::timeout)
                outcome = live_failure("连接" + task.name + "失败：连接超时，检查一下网络");
            else
                outcome = live_failure(handshake_error_message(fault, task.bearer, task.name, true, task.account));
        } else {
            outcome = StreamRun(task, *connection, *mailbox).run();
        }
    }
    // The connection is gone before the outcome leaves; nobody may be waiting.
    release_thread_crypto_state();
    task.outcome.send(std::move(outcome));
}

LiveStream spawn_live_stream(WsRequest request, std::optional<std::string> bearer, Account* account,
                             std::string name,
                             std::chrono::milliseconds final_wait, LiveTextCallback on_text,
                             WsConnectOptions connect, std::chrono::milliseconds send_timeout) {
    auto [audio_tx, audio_rx] = make_channel<AudioItem>();
    auto [outcome_tx, outcome_rx] = make_channel<LiveOutcome>();
    auto task = std::make_shared<LiveStreamTask>(LiveStreamTask{
        std::move(request), std::move(bearer), account, std::move(name), std::move(audio_rx),
        std::move(outcome_tx), final_wait, std::move(on_text), std::move(connect), send_timeout});
    // If the job cannot start, the lambda has not run and the task is still intact, so the failure
    // goes through the normal outcome channel. The caller then learns of it from
    // finish_live_stream() like any other failure.
    if (auto started = program_jobs().start("live-stream", [task] { run_realtime_stream(std::move(*task)); });
        !started)
        task->outcome.send(live_failure("连接" + task->name + "失败：" + started.error()));
    return LiveStream{std::move(outcome_rx), final_wait, std::move(audio_tx)};
}

// A bad key or address is returned here, before any job starts; connection problems come later as
// the stream's outcome. The account is kept as a pointer and must outlive the stream.
Result<LiveStream> start_live_stream(Account& account, const SttEndpoint& endpoint,
                                     LiveTextCallback on_text) {
    auto request = TRY(build_ws_request(endpoint));
    std::optional<std::string> bearer;
    // Set for the builtin provider alone; its presence later selects the account wording for HTTP
    // errors.
    if (endpoint.provider == SpeechProvider::builtin) bearer = endpoint.api_key;
    WsConnectOptions connect;
    // A context that cannot be built leaves the connection to build its own,
    // which reports why as a TLS failure.
    if (auto tls = account.http().realtime_tls()) connect.tls = std::move(*tls);
    else connect.extra_ca_file = account.http().ca_file();
    return spawn_live_stream(std::move(request), std::move(bearer), &account,
                             stt_channel_name(endpoint.provider, endpoint.base_url),
                             live_final_wait(endpoint.timeout_secs), std::move(on_text), std::move(connect));
}

// Copies the samples, so the caller may reuse its buffer at once.
void push_audio_chunk(const LiveStream& stream, std::span<const std::int16_t> samples) {
    stream.audio.send(AudioChunk(samples.begin(), samples.end()));
}

LiveOutcome finish_live_stream(LiveStream stream, const std::function<bool()>& cancelled) {
    return finish_live_stream(std::move(stream), cancelled, [] { return Clock::now(); }, 100ms);
}

// Takes the stream by value: returning on cancel or timeout drops its audio sender, and if that
// was the last one, the forwarder reports `closed` and the task gives up. The clock and the poll
// interval are parameters, so a caller can supply its own time.
LiveOutcome finish_live_stream(LiveStream stream, const std::function<bool()>& cancelled,
                               const std::function<Clock::time_point()>& now, std::chrono::milliseconds poll) {
    stream.audio.send(std::nullopt);
    // A wait that cannot be represented is no deadline at all.
    const auto start = now();
    // The time left before the clock's largest value, so the sum below cannot overflow. A final
    // wait of 30 s gives a deadline 38 s from now; one too large for the clock gives
    // time_point::max().
    const auto room = std::chrono::floor<std::chrono::milliseconds>(Clock::time_point::max() - start);
    const auto grace = std::chrono::duration_cast<std::chrono::milliseconds>(kWaiterGrace);
    const auto wait = std::max(stream.final_wait, std::chrono::milliseconds(0));
    const auto deadline = wait < room - grace ? start + wait + grace : Clock::time_point::max();
    while (true) {
        // An outcome that has arrived wins over a cancel or timeout noticed in the same round. A
        // cancel is noticed after at most about one poll interval.
        auto received = stream.results.recv_for(poll);
        if (received.status == RecvStatus::ok) return std::move(*received.value);
        // The task ended without sending an outcome.
        if (received.status == RecvStatus::closed) return live_failure("实时识别意外结束");
        if (cancelled && cancelled()) return live_failure("已取消");
        if (now() >= deadline) return live_failure("等待识别结果超时");
    }
}

LiveTextCallback hud_transcript_callback(EventSink& sink) {
    // Holds the sink by reference, so the sink must outlive every stream given this callback. The
    // text is sent as a JSON string, with quotes and line breaks escaped.
    return [&sink](const std::string& text) {
        // The pages learn nothing new from a failed emit; the stream goes on.
        (void)sink.emit_all(PageEvent::hud_transcript, compact_json(nlohmann::json(text)));
    };
}

}  // namespace vornask
