/*
 * Turns the module's raw exported entry into an owned transport; a failed load and a null
 * transport both come back as errors.
 */
#include "net/http_transport.h"

#include "core/program_module.h"

namespace vornask {

Result<std::unique_ptr<HttpTransport>> open_http_transport(const std::string& ca_file) {
    auto entry = TRY(open_program_module(kHttpTransportModule, kNewHttpTransportSymbol));
    std::unique_ptr<HttpTransport> transport(reinterpret_cast<NewHttpTransport>(entry)(&ca_file));
    if (!transport) return fail("libcurl 无法初始化");
    return transport;
}

}  // namespace vornask
