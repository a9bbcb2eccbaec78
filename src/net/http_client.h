#pragma once
// The one blocking HTTP client every service request goes through. The
// program's owner builds one and hands it to every part that sends; it is
// shared by all threads and reuses connections across them. TLS always
// verifies the certificate and the host name against the system's store.
// The transport (libcurl) is opened with the first request.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "net/net_error.h"
#include "net/websocket.h"

namespace vornask {

// A body made as it is sent instead of held whole (a recording's upload):
// `size` bytes, of which `read` copies out.size() from `offset` on into `out`,
// never past the end. It is read from the start again whenever the request
// goes again (a redirect that keeps the body, a retry on a fresh
// connection). What it reads from must outlive the send.
struct StreamedBody {
    std::uint64_t size = 0;
    std::function<void(std::uint64_t offset, std::span<char> out)> read;
};

struct HttpRequest {
    std::string method = "GET";  // "GET" or "POST" (any other verb is sent as is)
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
    std::string body;       // sent for POST (an empty POST has length 0)
    std::optional<StreamedBody> streamed_body;  // sent instead of `body` when set
    std::chrono::milliseconds timeout{30'000};  // the whole request, connect included
    // When set (from any thread), the request is given up within moments,
    // wherever it is, and fails with the cause `cancelled`: whoever asked
    // will not use the reply. Must outlive the request.
    const std::atomic<bool>* cancel = nullptr;

    HttpRequest& header(std::string name, std::string value);
    HttpRequest& bearer(std::string_view token);
    HttpRequest& json_body(std::string json);
};

struct HttpResponse {
    std::uint16_t status = 0;
    std::string body;  // raw bytes

    bool success() const { return status >= 200 && status <= 299; }
    // The body as UTF-8, ill-formed bytes replaced by U+FFFD.
    std::string text() const;
};

// Why a request did not give a complete reply. `send`: no status arrived
// (connection, TLS, time-out, transport). `read`: a status arrived but the
// body could not be read to its end.
struct HttpFailure {
    enum class Stage : std::uint8_t { send, read };
    Stage stage = Stage::send;
    std::uint16_t status = 0;  // known only for `read`
    NetFailure error;
};

using HttpResult = expected<HttpResponse, HttpFailure>;

class HttpTransport;

class HttpClient {
public:
    // `ca_file`, when not empty, is a PEM file of certificate authorities
    // trusted instead of the system's store (tests run their own). The
    // realtime client takes the same trust from ca_file().
    explicit HttpClient(std::string ca_file = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // A client whose transport could not be opened fails every request.
    HttpResult send(const HttpRequest& request);
    const std::string& ca_file() const { return ca_file_; }
    // The TLS context of realtime connections, with the same trust; built on
    // first use and shared by every connection after.
    Result<std::shared_ptr<const WsTlsContext>> realtime_tls();

    // Connect (TCP and TLS) limit and how long an idle pooled connection is kept.
    static constexpr std::chrono::milliseconds kConnectTimeout{8'000};
    static constexpr std::chrono::seconds kIdleConnectionAge{50};
    // Replies larger than this are refused rather than held in memory.
    static constexpr std::size_t kMaxReplyBytes = 32u * 1024 * 1024;

private:
    HttpTransport* transport();

    std::once_flag transport_opened_;
    std::unique_ptr<HttpTransport> transport_;
    std::string ca_file_;
    std::mutex realtime_tls_mutex_;
    std::shared_ptr<const WsTlsContext> realtime_tls_;
};

}  // namespace vornask
