#pragma once
// A client WebSocket connection over TCP, with verified TLS for wss: the
// opening handshake within one time budget, then message-at-a-time reading
// that never blocks and sending with a deadline. One thread uses a
// connection at a time; it waits for the socket itself (poll on `fd()`), so
// it can wait for other things at once.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "net/websocket_frame.h"
#include "net/websocket_handshake.h"

namespace vornask {

using WsClock = std::chrono::steady_clock;

// Why a connection failed. `description` is this layer's own wording and
// never contains the address (which may carry a key).
struct WsFault {
    enum class Kind {
        closed,       // the connection is closed or was closed by the peer
        io,           // the operating system reported an error
        dns,          // the host name could not be resolved (also an input/output fault)
        tls,          // TLS set-up or certificate verification failed
        address,      // the address cannot be connected to as given
        http_status,  // the server answered the handshake with another status than 101
        protocol,     // the peer broke the WebSocket or HTTP rules
        timeout,      // the deadline passed
        cancelled,    // whoever connected gave the connection up
    };
    Kind kind = Kind::protocol;
    int os_error = 0;         // io: the errno value, 0 when there is none
    std::string description;
    int status = 0;           // http_status: the status code
    std::string body;         // http_status: the body as received (raw bytes)
};

template <class T>
using WsResult = expected<T, WsFault>;

// The TLS side of realtime connections: the system's store and, for tests,
// one more file of authorities. Built once by whoever owns the connections'
// settings and shared by every connection made with it.
class WsTlsContext {
public:
    static Result<std::shared_ptr<const WsTlsContext>> create(const std::string& extra_ca_file = {});
    ~WsTlsContext();
    WsTlsContext(const WsTlsContext&) = delete;
    WsTlsContext& operator=(const WsTlsContext&) = delete;

    struct Impl;
    const Impl& impl() const { return *impl_; }

private:
    explicit WsTlsContext(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

struct WsConnectOptions {
    // TCP, TLS and the handshake together must finish within this time.
    std::chrono::milliseconds timeout{8000};
    // When set (from any thread), the connect gives up within moments,
    // wherever it is, with the fault `cancelled`. Must outlive the connect.
    const std::atomic<bool>* cancel = nullptr;
    // The TLS context to connect with; without one a connection builds its
    // own from the system store and `extra_ca_file`.
    std::shared_ptr<const WsTlsContext> tls;
    // A PEM file of authorities trusted besides the system store. Only tests
    // set it, to reach a loopback server with a certificate of their own.
    std::string extra_ca_file;
    // The numeric addresses a host name stands for, in the order to try, in
    // place of the system's lookup. Only tests set it, to give a name
    // several addresses without touching the machine's name service.
    std::function<std::vector<std::string>(const std::string& host)> test_addresses;
};

class WsConnection {
public:
    static WsResult<WsConnection> connect(const WsRequest& request, const WsConnectOptions& options);

    WsConnection(WsConnection&&) noexcept;
    WsConnection& operator=(WsConnection&&) noexcept;
    ~WsConnection();

    // The socket to wait on, and the poll events to wait for.
    int fd() const;
    short poll_events() const;

    // True when a message may be taken without waiting for the socket.
    bool has_buffered() const;

    // The next whole message from what has arrived, reading without waiting;
    // nullopt when no whole message is there yet. A ping is answered with a
    // pong, written as far as the socket takes it at once: the rest goes out
    // with later calls (`poll_events` asks for the socket to be writable
    // meanwhile), and a pong still waiting is replaced by the next ping's.
    // A close frame is answered in kind when that can be done at once. After
    // the peer has closed the connection (with or without a close frame)
    // every call fails with `closed`.
    WsResult<std::optional<WsMessage>> receive();

    // Sends one message as a single frame, after any pong still waiting,
    // waiting for the socket until `deadline`.
    WsResult<void> send(WsOpcode opcode, std::string_view payload, WsClock::time_point deadline);

    // Sends a close frame (code 1000) when that can be done within a moment and
    // shuts the connection down; errors are ignored. Further calls fail with `closed`.
    void close();

private:
    struct Impl;
    explicit WsConnection(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Frees the state OpenSSL keeps for the calling thread (random generators,
// error queue). A detached thread that used connections calls it before it
// hands over its last result, so nothing of it is left half torn down when
// the process ends right after.
void release_thread_crypto_state();

}  // namespace vornask
