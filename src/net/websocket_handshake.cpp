/*
 * Builds the HTTP upgrade request of a WebSocket client and judges the server's answer.
 * make_ws_request() turns a parsed URL into a request and serialize_ws_request() writes it out as
 * text. For the answer, find_head_end() tells where the head stops and parse_response_head()
 * splits it; then check_upgrade_response() tests it against the key that was sent, or
 * rejection_body() extracts the body of a refusal. Nothing here touches the socket or keeps
 * received bytes, so the caller collects them and asks again as more arrive.
 */
#include "net/websocket_handshake.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>

#include "core/text.h"
#include "net/openssl_init.h"

namespace vornask {
namespace {

// Fixed by the WebSocket standard. Client and server must both append exactly this text to the
// key, or the accept values never match.
constexpr std::string_view kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

std::string_view trim_ows(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The characters HTTP allows in a header name. A blank is not among them, so a space before the
// colon makes parse_response_head() refuse the head.
bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

// Looks for one item in a comma-separated header value, ignoring case and blanks around items:
// "keep-alive, Upgrade" contains "upgrade", while "upgraded" does not match it.
bool has_token(std::string_view list, std::string_view token) {
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        std::string_view item = list.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                                   : comma - start);
        if (equals_ignore_case(trim_ows(item), token)) return true;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return false;
}

// Decodes as much of a chunked body as has arrived; `complete` tells whether
// the last chunk was seen.
std::string decode_chunked(std::string_view in, bool& complete) {
    // Malformed input is treated like missing input: what was decoded so far is returned and
    // `complete` stays false. "4\r\nabcd\r\n0\r\n" gives "abcd" and complete; without the final
    // "0\r\n" it gives the same text, not complete.
    std::string out;
    complete = false;
    std::size_t pos = 0;
    while (true) {
        std::size_t line_end = in.find("\r\n", pos);
        if (line_end == std::string_view::npos) return out;
        std::string_view size_text = in.substr(pos, line_end - pos);
        // A chunk size may be followed by extensions after a semicolon, which are dropped.
        size_text = trim_ows(size_text.substr(0, size_text.find(';')));
        std::uint64_t size = 0;
        if (size_text.empty()) return out;
        for (char c : size_text) {
            int digit;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') digit = (c | 0x20) - 'a' + 10;
            else return out;
            // Checked before each multiplication, so the size stays far below what 64 bits hold
            // however many digits are sent.
            if (size > (std::uint64_t{1} << 40)) return out;
            size = size * 16 + static_cast<std::uint64_t>(digit);
        }
        pos = line_end + 2;
        // The zero-sized chunk ends the body; trailer lines after it are not read.
        if (size == 0) {
            complete = true;
            return out;
        }
        std::size_t available = in.size() - pos;
        if (available < size) {
            out.append(in.substr(pos));
            return out;
        }
        out.append(in.substr(pos, static_cast<std::size_t>(size)));
        pos += static_cast<std::size_t>(size);
        // The line break after the chunk's data has to be skipped before the next size line can be
        // looked for.
        if (in.size() - pos < 2) return out;
        pos += 2;
    }
}

}  // namespace

Result<WsRequest> make_ws_request(const ParsedUrl& url, std::string key) {
    if (url.scheme != "ws" && url.scheme != "wss") return fail("地址的协议不是 ws 或 wss");
    if (url.host.empty() || url.host == "[]") return fail("地址里没有主机名");
    WsRequest request;
    request.secure = url.scheme == "wss";
    request.host = url.host;
    // Resolving and verifying need the bare address, "::1" for "[::1]", while the Host header
    // below keeps the brackets because it is built from the URL.
    if (request.host.front() == '[') request.host = request.host.substr(1, request.host.size() - 2);
    // An unset port stands for the scheme's default, which exists for both schemes let through
    // above.
    request.port = url.port.value_or(*default_port(url.scheme));
    request.target = url_request_target(url);
    if (request.target.front() != '/') return fail("请求路径必须以 / 开头");
    for (char c : request.target) {
        auto u = static_cast<unsigned char>(c);
        // A blank would end the target early in the request line, and a line break would start a
        // header of its own.
        if (u <= 0x20 || u >= 0x7F) return fail("请求路径里有不允许的字符");
    }
    request.key = std::move(key);
    // Uses request.key, since `key` has been moved from by now.
    request.headers = {
        {"Host", url_authority(url)},
        {"Connection", "Upgrade"},
        {"Upgrade", "websocket"},
        {"Sec-WebSocket-Version", "13"},
        {"Sec-WebSocket-Key", request.key},
    };
    return request;
}

bool is_valid_header_value(std::string_view value) {
    for (char c : value) {
        auto u = static_cast<unsigned char>(c);
        // Refusing carriage return and line feed keeps a value from adding header lines. Bytes
        // from 0x80 up and the empty value pass.
        if ((u < 0x20 && u != '\t') || u == 0x7F) return false;
    }
    return true;
}

std::string serialize_ws_request(const WsRequest& request) {
    std::string out = "GET " + request.target + " HTTP/1.1\r\n";
    // Names and values are written as they stand, so a header added to the request must already be
    // free of line breaks.
    for (const auto& [name, value] : request.headers) out += name + ": " + value + "\r\n";
    out += "\r\n";
    return out;
}

std::string base64_encode(std::string_view bytes) {
    // Four characters for every three bytes begun, plus one for the NUL that EVP_EncodeBlock
    // appends and the resize removes. For 16 bytes that is 25, cut to 24.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::string new_ws_key() {
    init_openssl();
    unsigned char raw[16];
    // Without a seeded generator there is no safe key to send.
    if (RAND_bytes(raw, sizeof raw) != 1)
        throw std::runtime_error("no random source for the WebSocket key");
    return base64_encode(std::string_view(reinterpret_cast<const char*>(raw), sizeof raw));
}

std::string ws_accept_key(std::string_view key) {
    std::string input(key);
    input += kAcceptGuid;
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
    // The raw 20 bytes of the digest are encoded, not their hex form, which gives 28 characters.
    return base64_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::optional<std::string> HttpResponseHead::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (equals_ignore_case(n, name)) return v;
    return std::nullopt;
}

std::optional<std::size_t> find_head_end(std::string_view bytes) {
    // Lines may end in CRLF or a bare LF, and whichever empty line ends first counts. Bytes past
    // the returned offset already belong to the body or to the first frames.
    std::size_t crlf = bytes.find("\r\n\r\n");
    std::size_t lf = bytes.find("\n\n");
    std::optional<std::size_t> end;
    if (crlf != std::string_view::npos) end = crlf + 4;
    if (lf != std::string_view::npos && (!end || lf + 2 < *end)) end = lf + 2;
    return end;
}

Result<HttpResponseHead> parse_response_head(std::string_view head) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < head.size()) {
        std::size_t end = head.find('\n', start);
        if (end == std::string_view::npos) end = head.size();
        std::string_view line = head.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;
        lines.push_back(line);
        start = end + 1;
    }
    if (lines.empty()) return fail("服务端的回应是空的");

    HttpResponseHead parsed;
    std::string_view status_line = lines[0];
    // The version takes positions 0 to 7, a space position 8 and the status code 9 to 11, so 12
    // characters are the least that can be valid.
    if (!status_line.starts_with("HTTP/1.") || status_line.size() < 12 || status_line[8] != ' ')
        return fail("服务端的回应不是 HTTP/1.1");
    std::string_view code = status_line.substr(9, 3);
    for (char c : code)
        if (c < '0' || c > '9') return fail("服务端的回应状态码不对");
    // Refuses a code of more than three digits, such as "1010", but accepts a line that ends right
    // after the code.
    if (status_line.size() > 12 && status_line[12] != ' ') return fail("服务端的回应状态码不对");
    parsed.status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    if (status_line.size() > 13) parsed.reason = std::string(status_line.substr(13));

    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        std::size_t colon = line.find(':');
        // A folded continuation line fails as well: it has no colon, or its leading blank is not
        // allowed in a name.
        if (colon == 0 || colon == std::string_view::npos) return fail("服务端的回应头格式不对");
        std::string_view name = line.substr(0, colon);
        for (char c : name)
            if (!is_token_char(c)) return fail("服务端的回应头格式不对");
        parsed.headers.emplace_back(std::string(name), std::string(trim_ows(line.substr(colon + 1))));
    }
    return parsed;
}

Result<void> check_upgrade_response(const HttpResponseHead& head, std::string_view key) {
    // The status is not looked at here, so the caller has to have seen 101 before.
    auto upgrade = head.header("Upgrade");
    if (!upgrade || !equals_ignore_case(*upgrade, "websocket"))
        return fail("服务端没有升级到 WebSocket");
    auto connection = head.header("Connection");
    if (!connection || !has_token(*connection, "upgrade"))
        return fail("服务端回应的 Connection 头不是 Upgrade");
    auto accept = head.header("Sec-WebSocket-Accept");
    if (!accept) return fail("服务端回应里没有 Sec-WebSocket-Accept");
    // Compared exactly, unlike the two headers above, because case matters in Base64.
    if (*accept != ws_accept_key(key)) return fail("服务端回应的 Sec-WebSocket-Accept 不匹配");
    if (auto ext = head.header("Sec-WebSocket-Extensions"); ext && !trim_ows(*ext).empty())
        return fail("服务端启用了没有请求的扩展");
    if (auto proto = head.header("Sec-WebSocket-Protocol"); proto && !trim_ows(*proto).empty())
        return fail("服务端选择了没有请求的子协议");
    return {};
}

std::optional<std::string> rejection_body(const HttpResponseHead& head, std::string_view received,
                                          bool at_eof) {
    auto capped = [](std::string_view s) { return std::string(s.substr(0, kMaxRejectionBody)); };
    // `received` must be the whole body so far, not just the newest bytes, since decoding starts
    // over on each call. Chunked coding is looked at first because it overrides Content-Length in
    // HTTP.
    if (auto te = head.header("Transfer-Encoding"); te && has_token(*te, "chunked")) {
        bool complete = false;
        std::string body = decode_chunked(received, complete);
        if (complete || at_eof || body.size() >= kMaxRejectionBody) return capped(body);
        return std::nullopt;
    }
    if (auto length = head.header("Content-Length")) {
        std::uint64_t n = 0;
        bool valid = !length->empty();
        for (char c : *length) {
            if (c < '0' || c > '9' || n > (std::uint64_t{1} << 40)) {
                valid = false;
                break;
            }
            n = n * 10 + static_cast<std::uint64_t>(c - '0');
        }
        // A length that is empty, not a plain number or absurdly large is ignored, and the body is
        // then handled as if none had been declared.
        if (valid) {
            if (received.size() >= n) return capped(received.substr(0, static_cast<std::size_t>(n)));
            if (at_eof || received.size() >= kMaxRejectionBody) return capped(received);
            return std::nullopt;
        }
    }
    // These statuses carry no body, so waiting for the end of the connection would only use up
    // time.
    if (head.status == 204 || head.status == 304 || (head.status >= 100 && head.status < 200))
        return std::string();
    if (at_eof || received.size() >= kMaxRejectionBody) return capped(received);
    return std::nullopt;
}

}  // namespace vornask
