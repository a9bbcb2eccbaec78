/*
 * Takes a URL apart in order (scheme, authority, user info, port, host), mostly through views into
 * one cleaned copy of the text, and gives none as soon as a step finds it malformed. The scheme
 * settles early whether the lenient web rules hold, and that choice steers the slashes, the end of
 * the authority and the decoding of the host. Nothing is kept between calls.
 */
#include "settings/url_host.h"

#include "core/text.h"
#include "core/url_text.h"

namespace vornask::settings_detail {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::string> url_host(std::string_view raw) {
    // Leading and trailing C0 controls and spaces go; tabs and line breaks
    // anywhere are dropped.
    while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
    while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
    std::string url;
    for (char c : raw)
        if (c != '\t' && c != '\n' && c != '\r') url += c;

    // Scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
    std::size_t colon = 0;
    if (url.empty() || !is_alpha(url[0])) return std::nullopt;
    while (colon < url.size() && url[colon] != ':') {
        char c = url[colon];
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
        ++colon;
    }
    if (colon == url.size()) return std::nullopt;
    std::string scheme = ascii_lower(std::string_view(url).substr(0, colon));
    bool special = scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
                   scheme == "ftp";
    std::string_view rest = std::string_view(url).substr(colon + 1);

    if (special) {
        // The web schemes take any run of slashes and backslashes, or none.
        while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    } else if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
    } else {
        // Without "//" no authority follows, so "mailto:a" has no host.
        return std::nullopt;
    }

    // A backslash ends the authority for the web schemes only; elsewhere it stays part of the
    // host.
    std::string_view authority =
        rest.substr(0, rest.find_first_of(special ? "/\\?#" : "/?#"));
    // The last "@" counts: "a@b@host" leaves "host".
    std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);

    // The port follows the last colon outside an IPv6 bracket.
    std::string_view host = authority;
    std::size_t close_bracket = authority.rfind(']');
    std::size_t port_colon = authority.rfind(':');
    // In "[::1]" the last colon lies inside the bracket and starts no port; in "[::1]:80" it does.
    if (port_colon != std::string_view::npos &&
        (close_bracket == std::string_view::npos || port_colon > close_bracket)) {
        std::string_view port = authority.substr(port_colon + 1);
        unsigned long value = 0;
        for (char c : port) {
            if (!is_digit(c)) return std::nullopt;
            value = value * 10 + static_cast<unsigned long>(c - '0');
            // Tested after each digit, so a long run of digits cannot overflow `value`. A bare
            // "host:" passes with no port.
            if (value > 65535) return std::nullopt;
        }
        host = authority.substr(0, port_colon);
    }
    if (host.empty()) return std::nullopt;
    if (!special || host.front() == '[') return ascii_lower(host);

    // Decoding comes before lower-casing so that "%41" ends as "a", and the loop below sees bytes
    // that were escaped too.
    std::string domain = ascii_lower(percent_decode(host));
    for (char c : domain)
        if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return std::nullopt;
    return domain;
}

}  // namespace vornask::settings_detail
