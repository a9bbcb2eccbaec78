/*
 * Decides whether a redirect may be followed, and with which method and body. The first answer
 * compares both URLs as libcurl's parser reads them, and one it cannot parse counts as a refusal;
 * the second needs only the status and the method. Nothing is kept between calls.
 */
#include "net/curl/redirect.h"

#include <curl/curl.h>

#include <memory>

#include "core/text.h"

namespace vornask {

namespace {

struct UrlParts {
    std::string scheme;
    std::string host;
};

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;
using CurlText = std::unique_ptr<char, decltype(&curl_free)>;

// Lowercased so that may_follow_redirect can compare parts with ==: Example.COM matches
// example.com. libcurl allocates the text, so it has to go back through curl_free.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, 0) != CURLUE_OK || !raw) return std::nullopt;
    CurlText owned(raw, &curl_free);
    return ascii_lower(owned.get());
}

std::optional<UrlParts> parse(std::string_view text) {
    UrlHandle url(curl_url(), &curl_url_cleanup);
    if (!url) return std::nullopt;
    std::string owned(text);
    // With no flags set, a URL without a scheme fails here, so a relative target must be resolved
    // beforehand.
    if (curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto scheme = url_part(url.get(), CURLUPART_SCHEME);
    auto host = url_part(url.get(), CURLUPART_HOST);
    if (!scheme || !host || host->empty()) return std::nullopt;
    return UrlParts{std::move(*scheme), std::move(*host)};
}

}  // namespace

bool may_follow_redirect(std::string_view from, std::string_view to) {
    auto origin = parse(from);
    auto target = parse(to);
    if (!origin || !target || origin->host != target->host) return false;
    if (origin->scheme == "https") return target->scheme == "https";
    if (origin->scheme == "http") return target->scheme == "http" || target->scheme == "https";
    return false;
}

std::optional<RedirectedMethod> method_after_redirect(std::uint16_t status,
                                                      std::string_view method) {
    const RedirectedMethod kept{std::string(method), true};
    const RedirectedMethod as_get{"GET", false};
    switch (status) {
    case 307:
    case 308:
        return kept;
    case 303:
        return method == "GET" ? kept : as_get;
    case 301:
    case 302:
        // A PUT answered with 302 stays a PUT with its body; answered with 303 it becomes a GET.
        return method == "POST" ? as_get : kept;
    default:
        return std::nullopt;
    }
}

}  // namespace vornask
