#pragma once
// How a network failure is described to the user. A failure is a chain of
// causes, outermost first, each already classified from the library's error
// code and the operating system's errno; the English texts of the libraries
// are kept for debugging only and never decide anything.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornask {

enum class NetCauseKind : std::uint8_t {
    timeout,  // the client's own time limit ran out
    io,       // a socket call failed; `os_error` holds its errno
    dns,      // the host name could not be resolved
    tls,      // certificate or TLS handshake trouble
    closed,   // the peer closed the connection before the reply was complete
    too_large,  // the reply exceeded what the client accepts
    cancelled,  // whoever asked gave the request up
    other,
};

struct NetCause {
    NetCauseKind kind = NetCauseKind::other;
    int os_error = 0;
    std::string description;  // library text, never shown or classified
};

struct NetFailure {
    std::vector<NetCause> causes;

    static NetFailure of(NetCauseKind kind, int os_error = 0, std::string description = {});
    NetFailure& then(NetCauseKind kind, int os_error = 0, std::string description = {});

    // A short Chinese account of the failure, used where the caller quotes the
    // client's own error ("读取服务端响应失败：{}").
    std::string text() const;
};

// The reason for a failed connection when one of the causes says it plainly.
std::optional<std::string> classify_connect_error(const NetFailure& failure);

// "连接{sep}{name}失败：{reason}" for a request that got no HTTP status.
std::string describe_send_error(std::string_view name, const NetFailure& failure);

}  // namespace vornask
