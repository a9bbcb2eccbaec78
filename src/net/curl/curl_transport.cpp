// The HTTP client's transport on libcurl: one pool of lanes (handles with
// their connections) sharing their name lookups and TLS sessions, and the
// redirects followed one by one.
#include "net/curl/curl_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "core/text.h"
#include "net/curl/lane.h"
#include "net/curl/redirect.h"
#include "net/openssl_init.h"

namespace vornask {

namespace {

// Per-kind locks for the data the handles share (DNS cache, TLS sessions).
struct ShareLocks {
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

void share_lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<ShareLocks*>(user)->locks[static_cast<std::size_t>(data)].lock();
}
void share_unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<ShareLocks*>(user)->locks[static_cast<std::size_t>(data)].unlock();
}

struct Transfer {
    std::string body;
    bool headers_done = false;
    bool too_large = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    if (t->body.size() + n > HttpClient::kMaxReplyBytes) {
        t->too_large = true;
        return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
    }
    t->body.append(data, n);
    return n;
}

// Where a streamed body's sending has got to.
struct Upload {
    const StreamedBody* body = nullptr;
    std::uint64_t sent = 0;
};

std::size_t on_upload(char* data, std::size_t size, std::size_t count, void* user) {
    auto* upload = static_cast<Upload*>(user);
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(size * count, upload->body->size - upload->sent));
    upload->body->read(upload->sent, {data, n});
    upload->sent += n;
    return n;
}

// libcurl goes back to the start to send the body again, when a connection
// it reused turns out closed.
int on_upload_seek(void* user, curl_off_t offset, int origin) {
    auto* upload = static_cast<Upload*>(user);
    if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > upload->body->size)
        return CURL_SEEKFUNC_CANTSEEK;
    upload->sent = static_cast<std::uint64_t>(offset);
    return CURL_SEEKFUNC_OK;
}

// Watches the header block so a failure after the final status line can be
// told apart from one before any reply.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        t->headers_done = false;
        t->body.clear();
    } else if (line == "\r\n" || line == "\n") {
        t->headers_done = true;
    }
    return n;
}

bool is_tls_code(CURLcode code) {
    switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
        return true;
    default:
        return false;
    }
}

}  // namespace

NetFailure classify_curl_failure(int curl_code, long os_errno, bool reply_too_large) {
    auto code = static_cast<CURLcode>(curl_code);
    std::string description = curl_easy_strerror(code);
    NetFailure failure;
    NetCauseKind kind = NetCauseKind::other;
    if (code == CURLE_OPERATION_TIMEDOUT) kind = NetCauseKind::timeout;
    else if (code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY)
        kind = NetCauseKind::dns;
    else if (is_tls_code(code)) kind = NetCauseKind::tls;
    else if (code == CURLE_WRITE_ERROR && reply_too_large) kind = NetCauseKind::too_large;
    else if (code == CURLE_PARTIAL_FILE || code == CURLE_GOT_NOTHING)
        kind = NetCauseKind::closed;
    failure.then(kind, 0, std::move(description));
    // libcurl keeps the last errno in the handle across transfers; it belongs
    // to this failure only where a socket call is what failed.
    bool socket_failure = code == CURLE_COULDNT_CONNECT || code == CURLE_RECV_ERROR ||
                          code == CURLE_SEND_ERROR || code == CURLE_SSL_CONNECT_ERROR;
    if (socket_failure && os_errno != 0) failure.then(NetCauseKind::io, static_cast<int>(os_errno));
    return failure;
}

namespace {

using CurlHeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

long clamp_ms(std::chrono::milliseconds ms) {
    auto count = ms.count();
    if (count < 1) return 1;
    if (count > LONG_MAX) return LONG_MAX;
    return static_cast<long>(count);
}

}  // namespace

namespace {

// One request on the wire: the caller's request, possibly redirected to
// another address and, after some redirects, turned into a bodiless GET.
struct Hop {
    std::string url;
    std::string method;
    bool with_body = true;
};

}  // namespace

struct CurlTransport final : HttpTransport {
    // What one exchange gave; `redirect_url` is the absolute address a
    // redirect's Location names (empty when none).
    struct Reply {
        long status = 0;
        std::string redirect_url;
        Transfer transfer;
    };

    ShareLocks locks;
    CURLSH* share = nullptr;
    std::string ca_file;
    std::mutex pool_mutex;
    std::vector<Lane> idle;  // most recently used last, so its warm connections are reused first
    static constexpr std::size_t kMaxIdle = 16;

    ~CurlTransport() override {
        // The lanes' handles go before the share they use.
        idle.clear();
        if (share) curl_share_cleanup(share);
    }

    std::optional<Lane> take() {
        {
            std::lock_guard lock(pool_mutex);
            if (!idle.empty()) {
                Lane lane = std::move(idle.back());
                idle.pop_back();
                return lane;
            }
        }
        return Lane::open();
    }

    bool build();
    HttpResult send(const HttpRequest& request) override;
    expected<Reply, HttpFailure> perform(const HttpRequest& request, const Hop& hop,
                                         std::chrono::milliseconds timeout);

    void give_back(Lane lane) {
        lane.reset();
        std::lock_guard lock(pool_mutex);
        if (idle.size() < kMaxIdle) idle.push_back(std::move(lane));
    }
};

namespace {

bool curl_ready() {
    // libcurl's global set-up is process-wide by its own design and must run
    // once before any handle exists.
    static std::once_flag global_init;
    static CURLcode global_result = CURLE_OK;
    std::call_once(global_init, [] {
        // Before libcurl's own set-up, which would otherwise start OpenSSL
        // with its exit-time cleanup.
        init_openssl();
        global_result = curl_global_init(CURL_GLOBAL_DEFAULT);
    });
    return global_result == CURLE_OK;
}

}  // namespace

bool CurlTransport::build() {
    if (!curl_ready()) return false;
    share = curl_share_init();
    if (!share) return false;
    return curl_share_setopt(share, CURLSHOPT_LOCKFUNC, share_lock) == CURLSHE_OK &&
           curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, share_unlock) == CURLSHE_OK &&
           curl_share_setopt(share, CURLSHOPT_USERDATA, &locks) == CURLSHE_OK &&
           curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
           curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
}

namespace {

std::string env_value(const char* upper, const char* lower) {
    for (const char* name : {upper, lower}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return {};
}

}  // namespace

std::string proxy_for_url(std::string_view url) {
    std::string scheme = ascii_lower(url.substr(0, url.find("://")));
    std::string proxy;
    if (scheme == "https") proxy = env_value("HTTPS_PROXY", "https_proxy");
    else if (scheme == "http") proxy = env_value("HTTP_PROXY", "http_proxy");
    if (proxy.empty()) proxy = env_value("ALL_PROXY", "all_proxy");
    return std::string(trim(proxy));
}

std::string no_proxy_list() { return std::string(trim(env_value("NO_PROXY", "no_proxy"))); }

std::unique_ptr<HttpTransport> new_curl_transport(std::string ca_file) {
    auto transport = std::make_unique<CurlTransport>();
    transport->ca_file = std::move(ca_file);
    if (!transport->build()) return nullptr;
    return transport;
}

HttpResult CurlTransport::send(const HttpRequest& request) {
    // The time-out covers the whole request, every redirect included. It is
    // counted down rather than turned into a deadline, which a time-out near
    // the largest duration would overflow.
    const auto start = std::chrono::steady_clock::now();
    Hop hop{request.url, request.method, true};
    for (int redirects = 0;; ++redirects) {
        auto left = request.timeout - std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start);
        auto outcome = perform(request, hop, left);
        if (!outcome) return unexpected(std::move(outcome.error()));
        auto status = static_cast<std::uint16_t>(std::clamp(outcome->status, 0L, 65535L));
        if (redirects < kMaxRedirects && !outcome->redirect_url.empty() &&
            may_follow_redirect(hop.url, outcome->redirect_url)) {
            if (auto next = method_after_redirect(status, hop.method)) {
                hop.url = std::move(outcome->redirect_url);
                hop.method = std::move(next->method);
                hop.with_body = hop.with_body && next->keeps_body;
                continue;
            }
        }
        HttpResponse response;
        response.status = status;
        response.body = std::move(outcome->transfer.body);
        return response;
    }
}

expected<CurlTransport::Reply, HttpFailure> CurlTransport::perform(
    const HttpRequest& request, const Hop& hop, std::chrono::milliseconds timeout) {
    std::optional<Lane> lane = take();
    if (!lane) {
        HttpFailure failure;
        failure.error = NetFailure::of(NetCauseKind::other, 0, "curl_easy_init failed");
        return unexpected(std::move(failure));
    }
    CURL* h = lane->easy();
    Reply reply;
    Transfer& transfer = reply.transfer;
    Upload upload;
    char error_buffer[CURL_ERROR_SIZE] = {};

    CurlHeaderList headers(nullptr, &curl_slist_free_all);
    auto add_header = [&](const std::string& line) {
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        if (next) {
            (void)headers.release();
            headers.reset(next);
        }
    };
    bool has_content_type = false;
    for (const auto& [name, value] : request.headers) {
        // A request that lost its body on a redirect loses its type with it.
        bool is_content_type = ascii_lower(name) == "content-type";
        if (is_content_type && !hop.with_body) continue;
        add_header(name + ": " + value);
        has_content_type = has_content_type || is_content_type;
    }
    add_header("Expect:");  // never wait for "100 Continue" before a body
    // libcurl would label every POST a form; a request that names no type
    // (a logout without a body) goes without one.
    if (!has_content_type) add_header("Content-Type:");

    std::string proxy = proxy_for_url(hop.url);
    std::string no_proxy = no_proxy_list();
    const std::string& ca = ca_file;

    curl_easy_setopt(h, CURLOPT_SHARE, share);
    curl_easy_setopt(h, CURLOPT_URL, hop.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, clamp_ms(HttpClient::kConnectTimeout));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, clamp_ms(timeout));
    curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, static_cast<long>(HttpClient::kIdleConnectionAge.count()));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
    // Only the environment variables named above choose a proxy; an empty
    // value switches off libcurl's own reading of the environment.
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(h, CURLOPT_NOPROXY, no_proxy.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    // Redirects are followed one by one in send(), which checks each target
    // before anything (a key, a token, the body) goes there.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    if (hop.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (hop.with_body && request.streamed_body) {
        upload.body = &*request.streamed_body;
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // With its length known the body goes as it is, not in chunks.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(upload.body->size));
        curl_easy_setopt(h, CURLOPT_READFUNCTION, on_upload);
        curl_easy_setopt(h, CURLOPT_READDATA, &upload);
        curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, on_upload_seek);
        curl_easy_setopt(h, CURLOPT_SEEKDATA, &upload);
        if (hop.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    } else {
        // Never a null pointer: libcurl would read the body from standard input.
        std::string_view body = hop.with_body ? std::string_view(request.body) : std::string_view("");
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
        if (hop.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    }

    // Given up, a name lookup still under way is left to finish on its own
    // rather than waited for.
    if (request.cancel) curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);

    const LaneEnd end = lane->run(request.cancel);
    const CURLcode code = end.kind == LaneEnd::Kind::done ? end.code : CURLE_OK;
    long status = 0;
    long os_errno = 0;
    char* redirect_url = nullptr;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
    if (end.kind == LaneEnd::Kind::done && code == CURLE_OK &&
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &redirect_url) == CURLE_OK && redirect_url)
        reply.redirect_url = redirect_url;  // owned by the handle: copied before pooling
    // The handle's options point into this frame; the lane clears them. One
    // whose multi handle failed is not used again.
    if (end.kind != LaneEnd::Kind::broken) give_back(std::move(*lane));

    if (end.kind != LaneEnd::Kind::done || code != CURLE_OK) {
        HttpFailure failure;
        if (end.kind == LaneEnd::Kind::cancelled) {
            failure.error = NetFailure::of(NetCauseKind::cancelled, 0, "cancelled");
        } else if (end.kind == LaneEnd::Kind::broken) {
            failure.error = NetFailure::of(NetCauseKind::other, 0, end.why);
        } else {
            failure.error = classify_curl_failure(code, os_errno, transfer.too_large);
            if (error_buffer[0]) failure.error.causes.front().description += std::string(": ") + error_buffer;
        }
        if (transfer.headers_done && status > 0) {
            failure.stage = HttpFailure::Stage::read;
            failure.status = static_cast<std::uint16_t>(std::clamp(status, 0L, 65535L));
        }
        return unexpected(std::move(failure));
    }
    reply.status = status;
    return reply;
}

}  // namespace vornask
