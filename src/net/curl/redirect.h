#pragma once
// Which redirects the HTTP client follows, and how the request changes on
// the way. A request carries a key or a login token, so it only ever
// follows a redirect that stays on the host it was sent to.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vornask {

// The most redirects one request follows; the reply that would be the next
// one is handed back as it came.
inline constexpr int kMaxRedirects = 10;

// True when a request sent to `from` may go on to `to` (both absolute
// URLs): the same host name (ASCII case ignored), http or https kept, or
// http raised to https; never https lowered to http. Any port.
bool may_follow_redirect(std::string_view from, std::string_view to);

// How a request is sent again after a redirect with `status`: 307 and 308
// keep the method and body; 303 turns anything but GET into a GET without
// body; 301 and 302 turn a POST into a GET without body (as libcurl and
// browsers do) and keep any other method. Nothing for a status that is not
// a redirect to follow.
struct RedirectedMethod {
    std::string method;
    bool keeps_body = true;
};
std::optional<RedirectedMethod> method_after_redirect(std::uint16_t status,
                                                      std::string_view method);

}  // namespace vornask
