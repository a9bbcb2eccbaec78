// Arbitrary bytes as an address typed into the settings: the WebSocket
// address parser, the settings migration's host reader and the percent
// decoding both use. None may crash or hang, and what parses is stable: an
// address written out again parses to the same parts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/url_text.h"
#include "net/websocket_url.h"
#include "settings/url_host.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool has_ascii_upper(std::string_view text) {
    for (char c : text)
        if (c >= 'A' && c <= 'Z') return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vornask;
    std::string_view text(reinterpret_cast<const char*>(data), size);

    check(percent_decode(text).size() <= text.size());

    if (auto host = settings_detail::url_host(text)) {
        check(!host->empty());
        check(!has_ascii_upper(*host));
    }

    auto url = parse_url(text);
    if (!url) {
        check(!url.error().empty());
        return 0;
    }
    check(!url->scheme.empty() && !has_ascii_upper(url->scheme));
    if (is_web_scheme(url->scheme)) {
        check(!url->host.empty() && !has_ascii_upper(url->host));
        check(url->path.starts_with("/"));
        check(url_request_target(*url).starts_with("/"));
        check(!url->port || url->port != default_port(url->scheme));
    }
    std::string written = serialize_url(*url);
    auto again = parse_url(written);
    check(again.has_value());
    check(*again == *url);
    check(serialize_url(*again) == written);

    // A pair appended to the query stays inside the query.
    if (url->host.empty()) return 0;  // schemes known by name only
    ParsedUrl with_pair = *url;
    append_query_pair(with_pair, text, text);
    auto reparsed = parse_url(serialize_url(with_pair));
    check(reparsed.has_value());
    check(reparsed->host == url->host && reparsed->path == url->path);
    check(reparsed->query == with_pair.query);
    return 0;
}
