#pragma once
// Absolute URLs as browsers read them (the WHATWG URL rules) for the schemes
// a WebSocket address can come from: http, https, ws and wss. Other schemes
// are recognised by name only, so that a caller can refuse them by name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace vornask {

struct ParsedUrl {
    std::string scheme;    // lower-case
    std::string userinfo;  // "user" or "user:password", percent-encoded; empty when none
    std::string host;      // lower-case domain, dotted IPv4 or bracketed IPv6; empty for other schemes
    std::optional<std::uint16_t> port;  // absent when not given or the scheme's default
    std::string path;      // percent-encoded, at least "/" for the four web schemes
    std::optional<std::string> query;     // without the "?"
    std::optional<std::string> fragment;  // without the "#"

    bool operator==(const ParsedUrl&) const = default;
};

// True for http, https, ws and wss: the schemes whose authority this parser reads.
bool is_web_scheme(std::string_view scheme);

// The port a scheme uses when none is given: the web schemes and ftp.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Parses an absolute URL. Hosts outside ASCII are refused (no IDNA here).
Result<ParsedUrl> parse_url(std::string_view text);

// Host and port as they appear in the URL, without user information.
std::string url_authority(const ParsedUrl& url);

// Path and query: the target of an HTTP request line.
std::string url_request_target(const ParsedUrl& url);

std::string serialize_url(const ParsedUrl& url);

// application/x-www-form-urlencoded form of one name or value.
std::string form_urlencode(std::string_view text);

// Appends name=value, encoded, to the query (creating it when absent).
void append_query_pair(ParsedUrl& url, std::string_view name, std::string_view value);

}  // namespace vornask
