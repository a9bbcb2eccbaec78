/*
 * Parses addresses into their parts, bringing each into a normal form, and puts them together
 * again. parse_url() cuts the text from left to right, parse_host() and parse_path() normalise the
 * host and the path, and percent_encode_into() escapes what may not stand plainly in a given part.
 * The functions that write a URL back join the stored parts without further escaping, so anything
 * added to a parsed URL must be escaped beforehand, as append_query_pair() does. A port equal to
 * the scheme's default is not stored, so an unset port means the default.
 */
#include "net/websocket_url.h"

#include <arpa/inet.h>

#include <algorithm>
#include <vector>

#include "core/text.h"
#include "core/url_text.h"

namespace vornask {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a character that passed is_hex(). Setting bit 0x20 turns capitals into small letters, so
// 'B' and 'b' both give 11.
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    return (c | 0x20) - 'a' + 10;
}

enum class EncodeSet { path, query, fragment, userinfo };

// Tells whether a byte must be escaped in the given part of the URL. A question mark becomes %3F
// in a path, where it would begin the query, but stays as it is within a query. The percent sign
// is not listed, so text that is already escaped is not escaped twice.
bool needs_encoding(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E) return true;
    switch (c) {
        case ' ': case '"': case '<': case '>': return true;
        case '#': return set != EncodeSet::fragment;
        case '`': return set != EncodeSet::query;
        case '\'': return set == EncodeSet::query;
        case '?': case '{': case '}': return set == EncodeSet::path || set == EncodeSet::userinfo;
        case '/': case ':': case ';': case '=': case '@': case '[': case '\\': case ']':
        case '^': case '|':
            return set == EncodeSet::userinfo;
        default: return false;
    }
}

void percent_encode_into(std::string& out, std::string_view text, EncodeSet set) {
    static const char digits[] = "0123456789ABCDEF";
    // Works on bytes, so a character of several UTF-8 bytes becomes several escapes: é turns into
    // %C3%A9.
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (needs_encoding(c, set)) {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xF];
        } else {
            out += ch;
        }
    }
}

// The result holds at least one part, even for empty text, so callers may use back() without a
// check. "1.2." gives "1", "2" and an empty part.
std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t at = text.find(sep, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// An IPv4 part: decimal, octal with a leading zero, or hex with 0x.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    // The prefix decides the radix: "010" is 8, "0x10" is 16, and "08" is refused because 8 is no
    // octal digit. A bare "0x" has no digits left and counts as 0.
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : part) {
        int digit;
        if (radix == 16 && is_hex(c)) digit = hex_value(c);
        else if (is_digit(c) && c - '0' < radix) digit = c - '0';
        else return std::nullopt;
        // Saturate: anything past 2^32 is already out of range.
        value = value > (std::uint64_t{1} << 40) ? value : value * radix + digit;
    }
    return value;
}

// Decides whether a host must be an IPv4 address, by its last part alone. "example.1" therefore
// goes to parse_ipv4() and fails there instead of being looked up as a name. One trailing dot is
// ignored.
bool ends_in_number(std::string_view host) {
    auto parts = split(host, '.');
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
    if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X'))
        return std::all_of(last.begin() + 2, last.end(), is_hex);
    return false;
}

Result<std::string> parse_ipv4(std::string_view host) {
    auto parts = split(host, '.');
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return fail("IPv4 地址的段数太多");
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto n = ipv4_number(part);
        if (!n) return fail("IPv4 地址里有无效的数字");
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return fail("IPv4 地址的某一段超过 255");
    // The last number fills all the bytes the earlier ones leave over: below 2^8 when there are
    // four parts, below 2^32 when there is one.
    if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size()))))
        return fail("IPv4 地址超出范围");
    std::uint64_t address = numbers.back();
    // The earlier parts take the top bytes in order. "127.1" is 1 plus 127 shifted by 24 bits,
    // which is written out as 127.0.0.1.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!out.empty()) out += '.';
        out += std::to_string((address >> shift) & 0xFF);
    }
    return out;
}

Result<std::string> parse_host(std::string_view input) {
    if (input.empty()) return fail("地址里没有主机名");
    if (input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return fail("IPv6 地址缺少右方括号");
        std::string inside(input.substr(1, input.size() - 2));
        in6_addr address{};
        if (inet_pton(AF_INET6, inside.c_str(), &address) != 1) return fail("IPv6 地址格式不对");
        char text[INET6_ADDRSTRLEN];
        // Going through the binary form gives each address a single spelling, so
        // "[0:0:0:0:0:0:0:1]" becomes "[::1]".
        inet_ntop(AF_INET6, &address, text, sizeof text);
        // Appended piece by piece: GCC 12 at -O3 misreads a short literal
        // prepended to a std::string as an overlapping copy (-Wrestrict).
        std::string bracketed = "[";
        bracketed += text;
        bracketed += ']';
        return bracketed;
    }
    // Escapes are resolved before the checks, so a character that is not allowed is also caught
    // when written as an escape.
    std::string domain = percent_decode(input);
    for (char c : domain) {
        auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) return fail("暂不支持含非 ASCII 字符的主机名");
        if (is_forbidden_domain_byte(u)) return fail("主机名里有不允许的字符");
    }
    domain = ascii_lower(domain);
    // Comes after decoding and lower-casing, so an address written with escapes or a capital 0X is
    // recognised too.
    if (ends_in_number(domain)) return parse_ipv4(domain);
    return domain;
}

bool is_single_dot(std::string_view s) { return s == "." || ascii_lower(s) == "%2e"; }
// Dots count in escaped form as well; otherwise "%2e%2e" would pass through as an ordinary segment
// and keep its meaning for the server.
bool is_double_dot(std::string_view s) {
    std::string lower = ascii_lower(s);
    return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// Resolves dot segments and escapes the rest, taking a backslash for a slash. "/a/./b/../c"
// becomes "/a/c". Empty input yields one empty segment and so the path "/".
std::string parse_path(std::string_view input) {
    // The separator that begins the path belongs to no segment.
    if (!input.empty() && (input[0] == '/' || input[0] == '\\')) input.remove_prefix(1);
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (true) {
        std::size_t end = input.find_first_of("/\\", start);
        bool last = end == std::string_view::npos;
        std::string_view segment = input.substr(start, last ? std::string_view::npos : end - start);
        if (is_double_dot(segment)) {
            // At the root there is nothing to remove, so surplus ".." segments have no effect.
            if (!segments.empty()) segments.pop_back();
            // A dot segment at the end names a directory. The empty segment keeps the closing
            // slash: "/a/b/.." becomes "/a/".
            if (last) segments.emplace_back();
        } else if (is_single_dot(segment)) {
            if (last) segments.emplace_back();
        } else {
            std::string encoded;
            percent_encode_into(encoded, segment, EncodeSet::path);
            segments.push_back(std::move(encoded));
        }
        if (last) break;
        start = end + 1;
    }
    std::string path;
    for (auto& s : segments) path += "/" + s;
    return path.empty() ? "/" : path;
}

}  // namespace

bool is_web_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss";
}

// Expects the scheme in lower case, as parse_url() stores it.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

Result<ParsedUrl> parse_url(std::string_view raw) {
    // Surrounding control characters and blanks go, as do tabs and line breaks anywhere.
    while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
    while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
    std::string text;
    for (char c : raw)
        if (c != '\t' && c != '\n' && c != '\r') text += c;

    ParsedUrl url;
    std::size_t colon = 0;
    if (text.empty() || !is_alpha(text[0])) return fail("不是绝对地址");
    while (colon < text.size() && (is_alpha(text[colon]) || is_digit(text[colon]) ||
                                   text[colon] == '+' || text[colon] == '-' || text[colon] == '.'))
        ++colon;
    // Without a scheme the text is not absolute. "localhost:8080" does pass, but with "localhost"
    // read as the scheme, so only that name is filled in below.
    if (colon >= text.size() || text[colon] != ':') return fail("不是绝对地址");
    url.scheme = ascii_lower(std::string_view(text).substr(0, colon));
    std::string_view rest = std::string_view(text).substr(colon + 1);
    // Other schemes are only named; nothing this program connects to uses them.
    if (!is_web_scheme(url.scheme) && url.scheme != "ftp") return url;

    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    // The slashes before the host are gone by now, however many there were. With none of these
    // characters left, the whole rest is the authority and the path becomes "/".
    std::size_t authority_end = rest.find_first_of("/\\?#");
    std::string_view authority = rest.substr(0, authority_end);
    rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

    // The last '@' separates the credentials, so one inside them is kept and escaped: "a@b@host"
    // has the userinfo "a%40b" and the host "host".
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        std::string_view credentials = authority.substr(0, at);
        authority.remove_prefix(at + 1);
        std::size_t split_at = credentials.find(':');
        percent_encode_into(url.userinfo, credentials.substr(0, split_at), EncodeSet::userinfo);
        // An empty password loses its colon, so "me:@host" is stored as "me".
        if (split_at != std::string_view::npos && split_at + 1 < credentials.size()) {
            url.userinfo += ':';
            percent_encode_into(url.userinfo, credentials.substr(split_at + 1), EncodeSet::userinfo);
        }
    }

    std::string_view host_text = authority;
    std::string_view port_text;
    bool has_port_separator = false;
    // The colons inside an IPv6 address do not start a port. For "[::1]:8080" the search begins at
    // the bracket and finds the colon after it.
    std::size_t close_bracket = authority.find(']');
    std::size_t port_colon = authority.find(
        ':', authority.starts_with('[') && close_bracket != std::string_view::npos ? close_bracket : 0);
    if (port_colon != std::string_view::npos) {
        host_text = authority.substr(0, port_colon);
        port_text = authority.substr(port_colon + 1);
        has_port_separator = true;
    }
    if (host_text.empty()) return fail("地址里没有主机名");
    auto host = TRY(parse_host(host_text));
    url.host = std::move(host);

    // A colon with nothing after it means the same as no port.
    if (has_port_separator && !port_text.empty()) {
        std::uint32_t port = 0;
        for (char c : port_text) {
            if (!is_digit(c)) return fail("端口不是数字");
            port = port * 10 + static_cast<std::uint32_t>(c - '0');
            // Checked after every digit, so the value never exceeds 655359 and cannot overflow.
            if (port > 65535) return fail("端口超出范围");
        }
        // Port 443 is dropped for wss but kept for ws, whose default is 80.
        if (port != default_port(url.scheme)) url.port = static_cast<std::uint16_t>(port);
    }

    std::size_t query_at = rest.find('?');
    std::size_t fragment_at = rest.find('#');
    // A question mark after the hash is part of the fragment and begins no query.
    if (query_at != std::string_view::npos && fragment_at != std::string_view::npos &&
        fragment_at < query_at)
        query_at = std::string_view::npos;
    // npos is the largest value of its type, so the minimum is the first separator present, or the
    // whole rest when there is neither.
    std::size_t path_end = std::min(query_at, fragment_at);
    url.path = parse_path(rest.substr(0, path_end));
    if (query_at != std::string_view::npos) {
        std::string_view q = rest.substr(query_at + 1);
        q = q.substr(0, q.find('#'));
        // Set even when nothing follows the question mark: an empty query is kept apart from a
        // missing one, and serialize_url() writes its "?" again.
        url.query.emplace();
        percent_encode_into(*url.query, q, EncodeSet::query);
    }
    if (fragment_at != std::string_view::npos) {
        url.fragment.emplace();
        percent_encode_into(*url.fragment, rest.substr(fragment_at + 1), EncodeSet::fragment);
    }
    return url;
}

// Gives "example.com" or "example.com:8080". An IPv6 host already carries its brackets, which keep
// its colons apart from the port's.
std::string url_authority(const ParsedUrl& url) {
    std::string out = url.host;
    if (url.port) {
        out += ':';
        out += std::to_string(*url.port);
    }
    return out;
}

std::string url_request_target(const ParsedUrl& url) {
    std::string out = url.path.empty() ? "/" : url.path;
    // The fragment is left out because it is never sent to a server.
    if (url.query) out += "?" + *url.query;
    return out;
}

std::string serialize_url(const ParsedUrl& url) {
    std::string out = url.scheme + ":";
    if (!url.host.empty()) {
        out += "//";
        // The credentials are part of the result, which matters wherever it is shown or logged.
        if (!url.userinfo.empty()) out += url.userinfo + "@";
        out += url_authority(url);
    }
    out += url.path;
    if (url.query) out += "?" + *url.query;
    if (url.fragment) out += "#" + *url.fragment;
    return out;
}

// Escapes far more than the query set does, so that '&', '=' and '+' inside a name or value cannot
// be taken for separators or blanks. "a b&c" becomes "a+b%26c".
std::string form_urlencode(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (is_alpha(ch) || is_digit(ch) || ch == '*' || ch == '-' || ch == '.' || ch == '_') {
            out += ch;
        } else if (ch == ' ') {
            out += '+';
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xF];
        }
    }
    return out;
}

void append_query_pair(ParsedUrl& url, std::string_view name, std::string_view value) {
    if (!url.query) url.query.emplace();
    // No separator goes in front of the first pair, also when the URL ended in a bare "?". A name
    // that is already present is added again, not replaced.
    if (!url.query->empty()) *url.query += '&';
    *url.query += form_urlencode(name) + "=" + form_urlencode(value);
}

}  // namespace vornask
