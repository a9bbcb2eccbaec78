#pragma once
// What the HTTP client sends through: libcurl, in a module of its own that
// is opened with the first request. libcurl brings two dozen libraries
// (TLS, Kerberos, LDAP, SSH, IDN) that the program would otherwise load
// before its first window, and none of them is needed until it talks to a
// server.
#include <memory>
#include <string>

#include "core/result.h"
#include "net/http_client.h"

namespace vornask {

class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    // One request, its redirects followed as far as they may be; shared by
    // all threads.
    virtual HttpResult send(const HttpRequest& request) = 0;
};

// Opens the module and makes a transport that trusts `ca_file` as the client
// does (see HttpClient).
Result<std::unique_ptr<HttpTransport>> open_http_transport(const std::string& ca_file);

// The module's entry, looked up by name when it is opened; null when libcurl
// cannot be set up.
using NewHttpTransport = HttpTransport* (*)(const std::string* ca_file);
inline constexpr const char* kNewHttpTransportSymbol = "vornask_new_http_transport";
inline constexpr const char* kHttpTransportModule = "libzorvik-http.so";

}  // namespace vornask
