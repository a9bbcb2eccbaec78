/*
 * Ties OpenSSL's set-up to a local static's initialiser.
 */
#include "net/openssl_init.h"

#include <openssl/crypto.h>

namespace vornask {

void init_openssl() {
    // Concurrent first callers wait here until the set-up has finished.
    static const bool done = [] {
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
        return true;
    }();
    (void)done;
}

}  // namespace vornask
