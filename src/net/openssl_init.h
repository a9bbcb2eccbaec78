#pragma once
// OpenSSL's process-wide set-up, shared by the HTTP client (libcurl runs
// its TLS on it) and the WebSocket client.

namespace vornask {

// Initialises OpenSSL once, without its exit-time cleanup: detached threads
// (a logout request, a stream still closing its connection) may still be
// inside OpenSSL when the process ends, and that cleanup would free their
// state under them.
void init_openssl();

}  // namespace vornask
