#pragma once
// The HTTP client's transport on libcurl. Built into the transport's module
// and into the tests that check it; the program reaches it only through
// open_http_transport.
#include <memory>
#include <string>
#include <string_view>

#include "net/http_transport.h"
#include "net/net_error.h"

namespace vornask {

// Null when libcurl cannot be set up.
std::unique_ptr<HttpTransport> new_curl_transport(std::string ca_file);

// How a libcurl result code and the OS errno it left are classified.
NetFailure classify_curl_failure(int curl_code, long os_errno, bool reply_too_large = false);

// The proxy to use for `url` from ALL_PROXY, HTTP_PROXY, HTTPS_PROXY (upper
// case first, then lower case); empty when none. And the NO_PROXY list.
std::string proxy_for_url(std::string_view url);
std::string no_proxy_list();

}  // namespace vornask
