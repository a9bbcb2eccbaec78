#pragma once
// The host of a URL as a WHATWG URL parser sees it, for the one question the
// settings migration asks: does this address name a given host?
#include <optional>
#include <string>
#include <string_view>

namespace vornask::settings_detail {

// The host, ASCII letters lower-cased, or none when the text is not an
// absolute URL or has no host. Covers what that question needs: tabs and
// line breaks dropped, backslashes and missing slashes of the web schemes,
// user info, ports, percent-escapes in the host. A host with letters beyond
// ASCII is returned as written, without IDNA mapping.
std::optional<std::string> url_host(std::string_view url);

}  // namespace vornask::settings_detail
