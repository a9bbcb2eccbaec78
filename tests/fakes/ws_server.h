#pragma once
// A scriptable realtime recognition server on 127.0.0.1 for tests and
// benchmarks: it answers the WebSocket handshake as told (or refuses it, or
// never answers), then plays a list of steps per connection: frames to send,
// pauses, waits for the client's audio or stop frame, bad frames, an abrupt
// end. Everything the client sends is logged in arrival order. Optionally
// speaks TLS with a certificate of the test's own authority.
//
// Its framing is written apart from the program's own on purpose, so that a
// mistake in one is not mirrored by the other.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/loopback_listener.h"

namespace vornask::fakes {

struct WsHandshake {
    enum class Kind : std::uint8_t {
        accept,        // 101 with the right accept value, then `trailing` in the same write
        reject,        // `status` with `body`, then the connection is closed
        wrong_accept,  // 101 with an accept value that does not match the key
        silent,        // accept the TCP connection and never say or read anything
        raw,           // `body` as the whole answer, then the steps
    };
    Kind kind = Kind::accept;
    int status = 101;
    std::string body;
    std::string trailing;

    static WsHandshake accepting(std::string trailing = {});
    static WsHandshake rejecting(int status, std::string body);
    static WsHandshake wrong_key();
    static WsHandshake never_answering();
    static WsHandshake raw_answer(std::string bytes);
};

struct WsStep {
    enum class Kind : std::uint8_t {
        text,          // a text frame
        raw,           // bytes as they are (bad frames, partial frames)
        outside_tls,   // bytes straight onto the TCP socket, past TLS (breaks its records)
        close,         // a close frame, with a code and reason when `code` is set
        pause,         // read and log what arrives for `wait`
        stall,         // do nothing at all for `wait`: what the client sends piles up
        await_unread,  // read nothing until `bytes` from the client lie unread (it is sending)
        await_audio,   // read until `bytes` of audio arrived in total
        await_stop,    // read until the client's stop frame arrived
        await_close,   // read until the client sent a close frame or hung up
        ping_flood,    // pings of `bytes` each, `count` of them or for `wait`, reading nothing
        drop,          // end the TCP connection without a close frame
        reset,         // end the TCP connection with a reset
    };
    Kind kind = Kind::pause;
    std::string data;
    std::optional<std::uint16_t> code;
    std::size_t bytes = 0;
    std::size_t count = 0;
    std::chrono::milliseconds wait{0};

    static WsStep send_text(std::string text);
    static WsStep send_raw(std::string bytes);
    static WsStep send_outside_tls(std::string bytes);
    static WsStep send_close(std::optional<std::uint16_t> code = std::nullopt, std::string reason = {});
    static WsStep pause_for(std::chrono::milliseconds wait);
    static WsStep stall_for(std::chrono::milliseconds wait);
    static WsStep await_unread_bytes(std::size_t bytes);
    static WsStep await_audio_bytes(std::size_t bytes);
    static WsStep await_stop_frame();
    static WsStep await_client_close();
    // Pings whose payload is `payload_bytes` long, as fast as the client takes
    // them, never reading what it sends: `count` of them, or (count 0) until
    // `wait` has passed or the server stops.
    static WsStep flood_pings(std::size_t payload_bytes, std::size_t count,
                              std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    static WsStep drop_connection();
    static WsStep reset_connection();
};

struct WsScript {
    WsHandshake handshake;
    std::vector<WsStep> steps;
};

// What one connection saw.
struct WsConnectionLog {
    std::string request_head;  // the upgrade request as received
    std::string target;        // its path and query
    // In order: "> text {..}" for frames sent, "< binary 1280", "< text {..}",
    // "< close 1000", "< close", "< ping", "< eof" for what arrived, and
    // "! <fault>" when the client broke the framing rules.
    std::vector<std::string> events;
    std::string audio;         // the payloads of all binary frames, joined
    bool finished = false;     // the connection is over on the server's side

    std::optional<std::string> header(std::string_view name) const;
};

class FakeWsServer {
public:
    explicit FakeWsServer(std::optional<TlsIdentity> tls = std::nullopt);
    ~FakeWsServer();
    FakeWsServer(const FakeWsServer&) = delete;
    FakeWsServer& operator=(const FakeWsServer&) = delete;

    // The script every following connection plays.
    void set_script(WsScript script);

    std::uint16_t port() const { return listener_.port(); }
    std::string base_url() const { return listener_.base_url(tls_ != nullptr); }
    std::vector<WsConnectionLog> connections() const;

    // Waits until `ready` holds for the logs; false when `limit` passed first.
    bool wait_until(const std::function<bool(const std::vector<WsConnectionLog>&)>& ready,
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    void stop();

private:
    struct Peer;
    void serve(int fd, std::size_t index);

    std::unique_ptr<ServerTls> tls_;
    LoopbackListener listener_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<int> open_fds_;
    std::vector<WsConnectionLog> logs_;
    WsScript script_;
    bool stopped_ = false;
};

}  // namespace vornask::fakes
