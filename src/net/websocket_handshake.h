#pragma once
// The WebSocket opening handshake (RFC 6455 section 4): the client's upgrade
// request and the checks on the server's answer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "net/websocket_url.h"

namespace vornask {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct WsRequest {
    bool secure = false;       // wss: TLS before the handshake
    std::string host;          // name to resolve and verify; IPv6 without brackets
    std::uint16_t port = 0;
    std::string target;        // path and query of the request line
    HeaderList headers;        // in the order they are sent
    std::string key;           // the Sec-WebSocket-Key sent
};

// The request for a ws or wss URL with the headers Host, Connection, Upgrade,
// Sec-WebSocket-Version and Sec-WebSocket-Key, in that order. Fails with a
// short description when the URL cannot be requested.
Result<WsRequest> make_ws_request(const ParsedUrl& url, std::string key);

// A header value may hold any byte but control characters (tab excepted).
bool is_valid_header_value(std::string_view value);

// The request line, the headers and the blank line that ends them.
std::string serialize_ws_request(const WsRequest& request);

// 16 bytes from the system's cryptographic random source, Base64 encoded.
std::string new_ws_key();

// The Sec-WebSocket-Accept value a server must answer `key` with.
std::string ws_accept_key(std::string_view key);

std::string base64_encode(std::string_view bytes);

struct HttpResponseHead {
    int status = 0;
    std::string reason;
    HeaderList headers;

    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

// Heads longer than this are refused rather than buffered without end.
inline constexpr std::size_t kMaxResponseHead = 64 * 1024;
// A rejected handshake's body is kept up to this size; only its start is shown.
inline constexpr std::size_t kMaxRejectionBody = 64 * 1024;

// Offset just past the empty line that ends the head, nullopt while incomplete.
std::optional<std::size_t> find_head_end(std::string_view bytes);

Result<HttpResponseHead> parse_response_head(std::string_view head);

// A 101 answer must upgrade to websocket with the right accept value and
// must not switch on an extension or subprotocol that was not asked for.
Result<void> check_upgrade_response(const HttpResponseHead& head, std::string_view key);

// The body of a rejected handshake once enough of it has arrived: the
// declared length, a chunked body up to its last chunk, or everything up to
// the end of the connection (`at_eof`). Nullopt while more is expected.
std::optional<std::string> rejection_body(const HttpResponseHead& head, std::string_view received,
                                          bool at_eof);

}  // namespace vornask
