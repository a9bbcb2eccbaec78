#pragma once
// A throw-away certificate authority made at test time, and a server
// certificate it signs, so TLS can be tested on loopback against a CA the
// system does not know.
#include <string>
#include <vector>

#include "fakes/fake_http_server.h"

namespace vornask::fakes {

struct TestPki {
    std::string ca_pem;     // the authority's certificate
    TlsIdentity server;     // certificate for the given names, signed by the CA
    std::string ca_file;    // path of a temporary file holding `ca_pem`
};

// `dns_names` and `ip_addresses` go into the certificate's subject
// alternative names. The CA file is removed when the process ends.
TestPki make_test_pki(const std::vector<std::string>& dns_names,
                      const std::vector<std::string>& ip_addresses);

}  // namespace vornask::fakes
