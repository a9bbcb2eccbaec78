/*
 * Plays the server end of WebSocket connections from a script, so client tests can provoke exact
 * replies, delays and failures. Each accepted connection gets a log entry and a thread running
 * serve(), which copies the current script, does the optional TLS and the upgrade handshake, then
 * carries out the steps in order. Client frames are parsed only while a step reads, and are
 * recorded as events in the log. The logs, script, open descriptors and stop flag are shared under
 * mutex_, and changed_ wakes test code in wait_until() and steps that wait for a stop. stop() must
 * shut the sockets before it joins the threads.
 */
#include "fakes/ws_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/text.h"

namespace vornask::fakes {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The longest any wait of a script may take, so a broken client cannot hang a test.
constexpr auto kStepLimit = 20s;

// Computes the Sec-WebSocket-Accept value: SHA-1 over the client's key followed by the protocol's
// fixed GUID, in base64. The 20 digest bytes become 28 characters, which with the terminating zero
// fit the buffer.
std::string accept_value(const std::string& key) {
    std::string input = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
    unsigned char out[64];
    int n = EVP_EncodeBlock(out, digest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
}

// Starts after the first line break, so the request line is never taken for a header. Names match
// without regard to case, the first match wins, and spaces around the value are cut. A line
// without a colon is passed over.
std::optional<std::string> find_header(std::string_view head, std::string_view name) {
    std::string wanted = ascii_lower(name);
    std::size_t pos = head.find("\r\n");
    while (pos != std::string_view::npos && pos + 2 < head.size()) {
        std::size_t start = pos + 2;
        std::size_t end = head.find("\r\n", start);
        if (end == std::string_view::npos) end = head.size();
        std::string_view line = head.substr(start, end - start);
        std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && ascii_lower(line.substr(0, colon)) == wanted) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
            return std::string(value);
        }
        pos = end;
        if (end == head.size()) break;
    }
    return std::nullopt;
}

// An unmasked server frame.
std::string server_frame(unsigned char opcode, std::string_view payload) {
    // 0x80 marks the frame as final, so each payload goes out unfragmented. The length takes the
    // shortest form: 5 bytes of text start with 0x81 0x05, while 300 bytes are written as 126,
    // 0x01, 0x2C, and anything above 65535 uses 127 and eight bytes, highest first.
    std::string out(1, static_cast<char>(0x80 | opcode));
    std::size_t n = payload.size();
    if (n < 126) {
        out += static_cast<char>(n);
    } else if (n <= 0xFFFF) {
        out += static_cast<char>(126);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xFF);
    } else {
        out += static_cast<char>(127);
        for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xFF);
    }
    out.append(payload);
    return out;
}

const char* reason_phrase(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        default: return "Whatever";
    }
}

}  // namespace

WsHandshake WsHandshake::accepting(std::string trailing) {
    WsHandshake h;
    // These bytes leave in the same write as the 101 answer, so a client can receive frame data
    // right behind the headers.
    h.trailing = std::move(trailing);
    return h;
}
WsHandshake WsHandshake::rejecting(int status, std::string body) {
    WsHandshake h;
    h.kind = Kind::reject;
    h.status = status;
    h.body = std::move(body);
    return h;
}
// The answer is a well-formed 101 whose accept value is computed from an altered key, so a client
// that checks it must refuse.
WsHandshake WsHandshake::wrong_key() {
    WsHandshake h;
    h.kind = Kind::wrong_accept;
    return h;
}
WsHandshake WsHandshake::never_answering() {
    WsHandshake h;
    h.kind = Kind::silent;
    return h;
}
// The bytes replace the whole HTTP answer, and the script's steps still run after them.
WsHandshake WsHandshake::raw_answer(std::string bytes) {
    WsHandshake h;
    h.kind = Kind::raw;
    h.body = std::move(bytes);
    return h;
}

WsStep WsStep::send_text(std::string text) {
    WsStep s;
    s.kind = Kind::text;
    s.data = std::move(text);
    return s;
}
WsStep WsStep::send_raw(std::string bytes) {
    WsStep s;
    s.kind = Kind::raw;
    s.data = std::move(bytes);
    return s;
}
WsStep WsStep::send_close(std::optional<std::uint16_t> code, std::string reason) {
    WsStep s;
    s.kind = Kind::close;
    s.code = code;
    s.data = std::move(reason);
    return s;
}
WsStep WsStep::pause_for(std::chrono::milliseconds wait) {
    WsStep s;
    s.kind = Kind::pause;
    s.wait = wait;
    return s;
}
// Unlike a pause, a stall reads nothing, so what the client sends stays in the socket buffers and
// can block its writes.
WsStep WsStep::stall_for(std::chrono::milliseconds wait) {
    WsStep s;
    s.kind = Kind::stall;
    s.wait = wait;
    return s;
}
WsStep WsStep::await_audio_bytes(std::size_t bytes) {
    WsStep s;
    s.kind = Kind::await_audio;
    s.bytes = bytes;
    return s;
}
WsStep WsStep::await_stop_frame() {
    WsStep s;
    s.kind = Kind::await_stop;
    return s;
}
WsStep WsStep::await_client_close() {
    WsStep s;
    s.kind = Kind::await_close;
    return s;
}
// A nonzero count ends the flood after that many pings and wait is then not used; with a count of
// zero the flood lasts for wait.
WsStep WsStep::flood_pings(std::size_t payload_bytes, std::size_t count, std::chrono::milliseconds wait) {
    WsStep s;
    s.kind = Kind::ping_flood;
    s.bytes = payload_bytes;
    s.count = count;
    s.wait = wait;
    return s;
}
WsStep WsStep::drop_connection() {
    WsStep s;
    s.kind = Kind::drop;
    return s;
}
// Waits on bytes left in the kernel's receive buffer, without taking them out.
WsStep WsStep::await_unread_bytes(std::size_t bytes) {
    WsStep s;
    s.kind = Kind::await_unread;
    s.bytes = bytes;
    return s;
}

WsStep WsStep::send_outside_tls(std::string bytes) {
    WsStep s;
    s.kind = Kind::outside_tls;
    s.data = std::move(bytes);
    return s;
}

// Ends the connection with a TCP reset, where drop_connection() shuts it down in order.
WsStep WsStep::reset_connection() {
    WsStep s;
    s.kind = Kind::reset;
    return s;
}

std::optional<std::string> WsConnectionLog::header(std::string_view name) const {
    return find_header(request_head, name);
}

// One accepted connection, non-blocking underneath, with waits bounded by a deadline.
struct FakeWsServer::Peer {
    int fd = -1;
    SSL* ssl = nullptr;
    std::string inbox;
    bool eof = false;

    // Frees only the TLS state. The descriptor is closed by finish() in serve(), and SSL_set_fd()
    // does not make OpenSSL its owner.
    ~Peer() { SSL_free(ssl); }

    // Reads once when something arrives before `until`; false on timeout or end.
    bool read_more(Clock::time_point until) {
        if (eof) return false;
        while (true) {
            // Bytes OpenSSL has already decrypted no longer make the socket readable, so polling
            // for them could wait until the deadline with data at hand.
            if (!ssl || SSL_pending(ssl) == 0) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
                if (left < 0ms) return false;
                pollfd p{fd, POLLIN, 0};
                int n = ::poll(&p, 1, static_cast<int>(left.count()));
                // An interrupted poll goes round again, and the time left is worked out afresh
                // from the fixed deadline.
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return false;
            }
            char buffer[65536];
            if (ssl) {
                ERR_clear_error();
                int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n > 0) {
                    inbox.append(buffer, static_cast<std::size_t>(n));
                    return true;
                }
                int error = SSL_get_error(ssl, n);
                // Part of a TLS record may have arrived without any application data. That is no
                // end of stream, so wait again under the same deadline.
                if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) continue;
                eof = true;
                return false;
            }
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                inbox.append(buffer, static_cast<std::size_t>(n));
                return true;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // An orderly close and a socket error both count as the end; the inbox keeps what was
            // read before.
            eof = true;
            return false;
        }
    }

    // Writes what the socket takes of `data` within `wait`: the bytes
    // written, nullopt when the connection failed.
    std::optional<std::size_t> write_some(std::string_view data, std::chrono::milliseconds wait) {
        // Over TLS the data goes out whole or the call fails, and wait is not used; write_all()
        // applies its own limit.
        if (ssl) return write_all(data) ? std::optional(data.size()) : std::nullopt;
        pollfd p{fd, POLLOUT, 0};
        int ready = ::poll(&p, 1, static_cast<int>(wait.count()));
        // Zero means nothing was taken yet and the caller may try again, which differs from
        // nullopt for a failed connection.
        if (ready == 0 || (ready < 0 && errno == EINTR)) return 0;
        if (ready < 0) return std::nullopt;
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EAGAIN || errno == EINTR) return 0;
        return std::nullopt;
    }

    bool write_all(std::string_view data) {
        // The limit is looked at only when a write cannot proceed, so steady progress is never cut
        // off.
        auto until = Clock::now() + kStepLimit;
        while (!data.empty()) {
            if (ssl) {
                ERR_clear_error();
                // After a want-read or want-write result the loop comes back with the same pointer
                // and length, as OpenSSL expects of a repeated write.
                int n = SSL_write(ssl, data.data(), static_cast<int>(data.size()));
                if (n > 0) {
                    data.remove_prefix(static_cast<std::size_t>(n));
                    continue;
                }
                int error = SSL_get_error(ssl, n);
                // A TLS write can need incoming data first, so the poll waits for the direction
                // OpenSSL asked for. Any other error ends the write.
                short events = error == SSL_ERROR_WANT_READ ? POLLIN : error == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
                if (!events) return false;
                pollfd p{fd, events, 0};
                if (Clock::now() > until || ::poll(&p, 1, 100) < 0) return false;
                continue;
            }
            ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n > 0) {
                data.remove_prefix(static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd p{fd, POLLOUT, 0};
                if (Clock::now() > until) return false;
                ::poll(&p, 1, 100);
                continue;
            }
            return false;
        }
        return true;
    }
};

FakeWsServer::FakeWsServer(std::optional<TlsIdentity> tls)
    : tls_(tls ? std::make_unique<ServerTls>(*tls) : nullptr) {
    listener_.start([this](int fd) -> LoopbackListener::Serve {
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard lock(mutex_);
        // Checked under the same lock that registers the descriptor. Either stop() finds the
        // socket in open_fds_ and shuts it down, or the connection is turned away here; none slips
        // between.
        if (stopped_) return {};
        // Threads keep the index, not a reference, because the vector may move its entries when
        // another connection is added.
        std::size_t index = logs_.size();
        logs_.emplace_back();
        open_fds_.push_back(fd);
        return [this, fd, index] { serve(fd, index); };
    });
}

FakeWsServer::~FakeWsServer() { stop(); }

// Connections copy the script when they begin, so a change reaches only those whose thread has not
// yet taken its copy.
void FakeWsServer::set_script(WsScript script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
}

std::vector<WsConnectionLog> FakeWsServer::connections() const {
    std::lock_guard lock(mutex_);
    return logs_;
}

// The predicate runs with mutex_ held, so it should look only at the logs it is given. On timeout
// the result is its value at that moment.
bool FakeWsServer::wait_until(const std::function<bool(const std::vector<WsConnectionLog>&)>& ready,
                              std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return ready(logs_); });
}

void FakeWsServer::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        stopped_ = true;
        // Wakes every connection blocked on its socket.
        for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    // Wakes steps that wait on changed_ and not on the socket. The lock is released by now, since
    // the threads need it to finish before the listener can join them.
    changed_.notify_all();
    listener_.stop();
}

void FakeWsServer::serve(int fd, std::size_t index) {
    // A client that hangs up must not take the test process with SIGPIPE.
    sigset_t pipe_set;
    // Plain sends pass MSG_NOSIGNAL, but OpenSSL writes to the socket by itself, so the signal is
    // blocked for this whole thread.
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);

    WsScript script;
    {
        std::lock_guard lock(mutex_);
        script = script_;
    }
    Peer peer;
    peer.fd = fd;
    auto log = [&](std::string event) {
        {
            std::lock_guard lock(mutex_);
            logs_[index].events.push_back(std::move(event));
        }
        changed_.notify_all();
    };
    auto stopped = [&] {
        std::lock_guard lock(mutex_);
        return stopped_;
    };
    // Closes the connection and marks its log finished. Each return from serve() comes after one
    // call to it, made without mutex_ held. No TLS close notification is sent, so a TLS client
    // sees the TCP stream simply end.
    auto finish = [&](bool reset) {
        if (reset) {
            // Lingering with a time of zero makes close() discard unsent data and send a reset.
            linger hard{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        } else {
            ::shutdown(fd, SHUT_RDWR);
        }
        {
            std::lock_guard lock(mutex_);
            // The descriptor leaves the list and is closed under one lock. Otherwise stop() could
            // shut down a number the system had already given to another connection.
            open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
            logs_[index].finished = true;
            ::close(fd);
        }
        changed_.notify_all();
    };

    // Comes before the TLS handshake, so a TLS client gets no answer to its very first message
    // either. Only stop() ends the wait.
    if (script.handshake.kind == WsHandshake::Kind::silent) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_; });
        // finish() takes mutex_ itself, so it has to be released first.
        lock.unlock();
        finish(false);
        return;
    }

    if (tls_) {
        peer.ssl = SSL_new(tls_->context());
        SSL_set_fd(peer.ssl, fd);
        auto until = Clock::now() + kStepLimit;
        while (true) {
            ERR_clear_error();
            int rc = SSL_accept(peer.ssl);
            if (rc == 1) break;
            int error = SSL_get_error(peer.ssl, rc);
            // The polls below last at most 100 ms, so a stop or the 20 second limit is noticed
            // even when the client sends nothing.
            if ((error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) || Clock::now() > until ||
                stopped()) {
                log("! tls handshake failed");
                finish(false);
                return;
            }
            pollfd p{fd, static_cast<short>(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
            ::poll(&p, 1, 100);
        }
    }

    // The upgrade request.
    auto until = Clock::now() + kStepLimit;
    // One deadline covers the whole request head, however many reads it takes.
    while (peer.inbox.find("\r\n\r\n") == std::string::npos) {
        if (!peer.read_more(until)) {
            log("< eof");
            finish(false);
            return;
        }
    }
    std::size_t head_end = peer.inbox.find("\r\n\r\n") + 4;
    std::string head = peer.inbox.substr(0, head_end);
    // Anything behind the blank line stays in the inbox and is parsed later as frames.
    peer.inbox.erase(0, head_end);
    {
        std::lock_guard lock(mutex_);
        logs_[index].request_head = head;
        // The target lies between the first two spaces: for "GET /x?a=1 HTTP/1.1" they are at 3
        // and 10, which gives the 6 characters "/x?a=1".
        std::size_t sp1 = head.find(' ');
        std::size_t sp2 = head.find(' ', sp1 + 1);
        logs_[index].target = head.substr(sp1 + 1, sp2 - sp1 - 1);
    }
    std::string key = find_header(head, "Sec-WebSocket-Key").value_or("");

    const WsHandshake& hs = script.handshake;
    switch (hs.kind) {
        case WsHandshake::Kind::accept:
        case WsHandshake::Kind::wrong_accept: {
            std::string accept = accept_value(hs.kind == WsHandshake::Kind::accept ? key : key + "x");
            peer.write_all("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                           "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                           accept + "\r\n\r\n" + hs.trailing);
            break;
        }
        case WsHandshake::Kind::reject: {
            peer.write_all("HTTP/1.1 " + std::to_string(hs.status) + " " + reason_phrase(hs.status) +
                           "\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(hs.body.size()) + "\r\nConnection: close\r\n\r\n" + hs.body);
            finish(false);
            return;
        }
        case WsHandshake::Kind::raw: peer.write_all(hs.body); break;
        case WsHandshake::Kind::silent: break;
    }

    // Frames from the client: logged as they are taken out of the inbox.
    bool client_closed = false;
    bool saw_stop = false;
    auto parse_frames = [&] {
        // Takes whole frames off the front of the inbox. An incomplete one is left untouched, and
        // parsing starts over at its first byte once more data has come.
        while (peer.inbox.size() >= 2) {
            auto b = [&](std::size_t i) { return static_cast<unsigned char>(peer.inbox[i]); };
            unsigned opcode = b(0) & 0x0F;
            bool masked = (b(1) & 0x80) != 0;
            std::uint64_t n = b(1) & 0x7F;
            std::size_t pos = 2;
            if (n == 126) {
                if (peer.inbox.size() < 4) return;
                n = (std::uint64_t{b(2)} << 8) | b(3);
                pos = 4;
            } else if (n == 127) {
                if (peer.inbox.size() < 10) return;
                n = 0;
                for (std::size_t i = 2; i < 10; ++i) n = (n << 8) | b(i);
                pos = 10;
            }
            // Header, mask and payload must all be present: a masked 5-byte text needs 2 + 4 + 5 =
            // 11 bytes.
            if (peer.inbox.size() < pos + (masked ? 4 : 0) + n) return;
            // With a mask of zeros the XOR below changes nothing, so an unmasked frame passes
            // through the same path.
            unsigned char mask[4] = {0, 0, 0, 0};
            if (masked) {
                for (int i = 0; i < 4; ++i) mask[i] = b(pos + static_cast<std::size_t>(i));
                pos += 4;
            } else {
                log("! unmasked client frame");
            }
            // Fragments are not joined; each is logged as a frame of its own, and a continuation
            // shows up as opcode 0. This must come before the erase, because b() reads the inbox.
            if ((b(0) & 0x80) == 0) log("! fragmented client frame");
            std::string payload = peer.inbox.substr(pos, static_cast<std::size_t>(n));
            for (std::size_t i = 0; i < payload.size(); ++i)
                payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
            peer.inbox.erase(0, pos + static_cast<std::size_t>(n));
            switch (opcode) {
                case 0x1:
                    // Only this exact text counts as the stop frame; other spacing or extra fields
                    // would not match.
                    if (payload == R"({"type":"stop"})") saw_stop = true;
                    log("< text " + payload);
                    break;
                case 0x2: {
                    {
                        // The inner scope releases the lock before log(), which locks mutex_
                        // again.
                        std::lock_guard lock(mutex_);
                        logs_[index].audio += payload;
                    }
                    log("< binary " + std::to_string(payload.size()));
                    break;
                }
                case 0x8:
                    client_closed = true;
                    // The first two bytes are the status code, high byte first: 0x03 0xE8 is
                    // logged as 1000. A reason text after them is not logged.
                    if (payload.size() >= 2)
                        log("< close " + std::to_string((static_cast<unsigned char>(payload[0]) << 8) |
                                                        static_cast<unsigned char>(payload[1])));
                    else
                        log("< close");
                    break;
                // Only recorded; no pong is sent in reply.
                case 0x9: log("< ping"); break;
                case 0xA: log("< pong"); break;
                default: log("! opcode " + std::to_string(opcode)); break;
            }
        }
    };
    auto read_until = [&](const std::function<bool()>& done, Clock::time_point limit) {
        // Frames may already wait in the inbox, from the handshake or an earlier step, so they are
        // parsed before the condition is first tested.
        parse_frames();
        while (!done() && !client_closed && !peer.eof) {
            if (!peer.read_more(limit)) break;
            parse_frames();
        }
        // Setting client_closed as well makes sure that the end is logged once, however many later
        // steps read.
        if (peer.eof && !client_closed) {
            client_closed = true;
            log("< eof");
        }
    };

    for (const WsStep& step : script.steps) {
        if (stopped()) break;
        switch (step.kind) {
            case WsStep::Kind::text:
                peer.write_all(server_frame(0x1, step.data));
                // Outgoing events say that the script reached the step. The result of the write is
                // not looked at, so they do not prove delivery.
                log("> text " + step.data);
                break;
            case WsStep::Kind::raw:
                peer.write_all(step.data);
                log("> raw " + std::to_string(step.data.size()));
                break;
            case WsStep::Kind::outside_tls:
                (void)::send(peer.fd, step.data.data(), step.data.size(), MSG_NOSIGNAL);
                log("> outside tls " + std::to_string(step.data.size()));
                break;
            case WsStep::Kind::close: {
                std::string payload;
                // Without a code the payload stays empty and the reason is left out, since a close
                // frame can carry a reason only after a code. Code 1000 becomes 0x03 0xE8.
                if (step.code) {
                    payload += static_cast<char>(*step.code >> 8);
                    payload += static_cast<char>(*step.code & 0xFF);
                    payload += step.data;
                }
                peer.write_all(server_frame(0x8, payload));
                log(step.code ? "> close " + std::to_string(*step.code) : "> close");
                break;
            }
            case WsStep::Kind::pause:
                // The condition never holds, so client frames are read and logged for the full
                // wait. A client that closes ends the pause early.
                read_until([] { return false; }, Clock::now() + step.wait);
                break;
            case WsStep::Kind::stall: {
                std::unique_lock lock(mutex_);
                // Waiting on changed_ lets stop() cut the stall short, while wake-ups from other
                // connections' events only test the flag again.
                changed_.wait_for(lock, step.wait, [&] { return stopped_; });
                break;
            }
            case WsStep::Kind::await_unread: {
                // A client blocked in a large send shows as bytes piling up
                // here. The client may first spend long preparing that send
                // on a loaded machine, so the limit is generous.
                const auto until = Clock::now() + 6 * kStepLimit;
                int unread = 0;
                while (!stopped() && Clock::now() < until) {
                    // Asks the kernel how many bytes are waiting without reading them. Over TLS
                    // these are encrypted bytes, so record overhead counts too.
                    if (::ioctl(peer.fd, FIONREAD, &unread) == 0 &&
                        static_cast<std::size_t>(unread) >= step.bytes)
                        break;
                    std::unique_lock lock(mutex_);
                    // Arriving bytes do not signal changed_, so the count is polled every 5 ms;
                    // only a stop ends the sleep sooner.
                    changed_.wait_for(lock, 5ms, [&] { return stopped_; });
                }
                break;
            }
            case WsStep::Kind::await_audio: {
                read_until(
                    [&] {
                        // read_until() holds no lock when it calls this, so taking mutex_ here
                        // cannot block on itself.
                        std::lock_guard lock(mutex_);
                        return logs_[index].audio.size() >= step.bytes;
                    },
                    Clock::now() + kStepLimit);
                break;
            }
            case WsStep::Kind::await_stop:
                read_until([&] { return saw_stop; }, Clock::now() + kStepLimit);
                break;
            case WsStep::Kind::await_close:
                // Nothing but the client's close frame, the end of the stream or the limit ends
                // this wait.
                read_until([] { return false; }, Clock::now() + kStepLimit);
                break;
            case WsStep::Kind::ping_flood: {
                const std::string ping = server_frame(0x9, std::string(step.bytes, 'p'));
                // Batches of about 16 KiB save a system call per ping: a 100-byte payload makes a
                // 102-byte frame, so 16384 / 102 gives 160 pings. A ping larger than that goes
                // alone.
                const std::size_t per_batch = std::max<std::size_t>(1, 16384 / ping.size());
                const auto until = Clock::now() + step.wait;
                // However the client behaves, the flood ends.
                const auto hard_limit = (step.count ? Clock::now() : until) + 6 * kStepLimit;
                std::size_t sent = 0;  // pings written whole
                std::string batch;     // the part of the current batch not yet written
                std::size_t in_batch = 0;
                while (!stopped() && Clock::now() < hard_limit) {
                    if (batch.empty()) {
                        // The normal end is tested only between batches, so it never cuts a ping
                        // in half.
                        if (step.count ? sent == step.count : Clock::now() >= until) break;
                        // The last batch shrinks to what is left: a count of 200 with 160 per
                        // batch goes out as 160 and 40.
                        in_batch = step.count ? std::min(per_batch, step.count - sent) : per_batch;
                        for (std::size_t i = 0; i < in_batch; ++i) batch += ping;
                    }
                    // The short wait brings the loop back to its stop and time checks when the
                    // client does not read. Nothing is read here, so the client's pongs pile up
                    // meanwhile.
                    auto wrote = peer.write_some(batch, 20ms);
                    if (!wrote) break;
                    batch.erase(0, *wrote);
                    // A batch counts only once its last byte is handed over, so a flood broken off
                    // midway reports fewer pings than it began.
                    if (batch.empty()) sent += in_batch;
                }
                log("> pings " + std::to_string(sent));
                break;
            }
            case WsStep::Kind::drop:
                // Logged before finish(), so the event is there by the time the log is marked
                // finished.
                log("> drop");
                finish(false);
                return;
            case WsStep::Kind::reset:
                log("> reset");
                finish(true);
                return;
        }
    }
    // The script is over: keep listening until the client goes or the server stops.
    while (!client_closed && !peer.eof && !stopped()) read_until([] { return false; }, Clock::now() + 200ms);
    // No close frame is sent here; a script that wants one needs a close step.
    finish(false);
}

}  // namespace vornask::fakes
