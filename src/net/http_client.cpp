/*
 * Checks a request's headers and hands it to a transport that is opened once, on the first send.
 * Realtime connections get a TLS context instead, built separately on demand from the same CA
 * file. A request stopped here fails with the cause `other` and the default stage and status.
 */
#include "net/http_client.h"

#include "core/log.h"
#include "core/text.h"
#include "net/http_transport.h"

namespace vornask {

HttpRequest& HttpRequest::header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

HttpRequest& HttpRequest::bearer(std::string_view token) {
    return header("Authorization", "Bearer " + std::string(token));
}

// Replaces the body but appends the header, so a second call leaves two Content-Type entries; the
// method is not touched.
HttpRequest& HttpRequest::json_body(std::string json) {
    body = std::move(json);
    return header("Content-Type", "application/json");
}

std::string HttpResponse::text() const { return decode_utf8_lossy(body); }

HttpClient::HttpClient(std::string ca_file) : ca_file_(std::move(ca_file)) {}

HttpClient::~HttpClient() = default;

Result<std::shared_ptr<const WsTlsContext>> HttpClient::realtime_tls() {
    // Held while building, so threads arriving together share one context. A failed build stores
    // nothing, and the next call tries again.
    std::lock_guard lock(realtime_tls_mutex_);
    if (!realtime_tls_) {
        auto built = TRY(WsTlsContext::create(ca_file_));
        realtime_tls_ = std::move(built);
    }
    return realtime_tls_;
}

namespace {

// Header names and values go onto the wire as they are; a line break in one
// (a pasted key, a token from a server) would start a header of its own.
bool valid_header(const std::string& name, const std::string& value) {
    if (name.empty()) return false;
    for (char c : name) {
        auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F || c == ':') return false;
    }
    for (char c : value) {
        // Plain char may be signed; without the cast, UTF-8 bytes would compare as below 0x20 and
        // be refused.
        auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && c != '\t') || b == 0x7F) return false;
    }
    return true;
}

}  // namespace

HttpTransport* HttpClient::transport() {
    // A failed open counts as done too: it is logged once, and later calls get null without
    // another try.
    std::call_once(transport_opened_, [this] {
        auto opened = open_http_transport(ca_file_);
        if (opened) transport_ = std::move(*opened);
        else log_error("无法加载网络模块：" + opened.error());
    });
    return transport_.get();
}

HttpResult HttpClient::send(const HttpRequest& request) {
    HttpTransport* transport = this->transport();
    if (!transport) {
        HttpFailure failure;
        failure.error = NetFailure::of(NetCauseKind::other, 0, "build http client");
        return unexpected(std::move(failure));
    }
    for (const auto& [name, value] : request.headers) {
        if (!valid_header(name, value)) {
            HttpFailure failure;
            failure.error = NetFailure::of(NetCauseKind::other, 0, "invalid header value");
            return unexpected(std::move(failure));
        }
    }
    return transport->send(request);
}

}  // namespace vornask
