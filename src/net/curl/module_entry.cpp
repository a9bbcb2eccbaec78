// The one name the transport's module exports.
#include "net/curl/curl_transport.h"

extern "C" __attribute__((visibility("default"))) vornask::HttpTransport* vornask_new_http_transport(
    const std::string* ca_file) {
    return vornask::new_curl_transport(*ca_file).release();
}
