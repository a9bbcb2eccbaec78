/*
 * Builds a small certificate chain in memory for TLS tests: a self-signed authority and a server
 * certificate signed with its key. make_test_pki() creates each certificate unsigned, adds names
 * and extensions, and signs last because the signature covers everything set before it. The
 * results are returned as PEM text, and the authority's certificate is also written to a temporary
 * file that is unlinked at normal process exit.
 */
#include "fakes/test_ca.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace vornask::fakes {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test CA: ") + what);
}

Key new_key() {
    Key key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    check(key != nullptr, "key");
    return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
    // The context names issuer and subject so that values such as "hash" and "keyid" can be worked
    // out from the certificates themselves. For the authority both are the same certificate.
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

Cert new_cert(EVP_PKEY* key, const char* common_name, long serial) {
    Cert cert(X509_new(), &X509_free);
    // The version field counts from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Validity runs from one hour ago to seven days ahead, so a certificate is already valid when
    // the test first uses it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    return cert;
}

std::string pem_of(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    // The bytes belong to the BIO and must be copied before it is freed.
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
}

std::string pem_of(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
}

}  // namespace

TestPki make_test_pki(const std::vector<std::string>& dns_names,
                      const std::vector<std::string>& ip_addresses) {
    // Shared by all calls, so serials differ within the process: the first call uses 1 for the
    // authority and 2 for the server. Nothing locks it.
    static long serial = 1;
    Key ca_key = new_key();
    Cert ca = new_cert(ca_key.get(), "Loopback Test CA", serial++);
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(ca.get(), ca_key.get(), EVP_sha256()) > 0, "sign CA");

    Key server_key = new_key();
    Cert server = new_cert(server_key.get(), "loopback test server", serial++);
    X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
    std::string san;
    for (const auto& d : dns_names) san += (san.empty() ? "DNS:" : ",DNS:") + d;
    for (const auto& ip : ip_addresses) san += (san.empty() ? "IP:" : ",IP:") + ip;
    add_extension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_extension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    // Copies the authority's subject key identifier, so that extension must already be on the CA
    // certificate.
    add_extension(server.get(), ca.get(), NID_authority_key_identifier, "keyid");
    if (!san.empty()) add_extension(server.get(), ca.get(), NID_subject_alt_name, san);
    check(X509_sign(server.get(), ca_key.get(), EVP_sha256()) > 0, "sign server");

    TestPki pki;
    pki.ca_pem = pem_of(ca.get());
    pki.server.cert_pem = pem_of(server.get());
    pki.server.key_pem = pem_of(server_key.get());

    char path[] = "/tmp/vornask-test-ca-XXXXXX";
    int fd = ::mkstemp(path);
    check(fd >= 0, "temp file");
    check(::write(fd, pki.ca_pem.data(), pki.ca_pem.size()) ==
              static_cast<ssize_t>(pki.ca_pem.size()),
          "write CA");
    ::close(fd);
    pki.ca_file = path;
    // The list is never deleted, so the exit handler can still read it. The initializer runs once,
    // which registers a single handler however many authorities are made.
    static std::vector<std::string>* to_remove = [] {
        auto* v = new std::vector<std::string>;
        std::atexit([] {
            for (const auto& p : *to_remove) ::unlink(p.c_str());
        });
        return v;
    }();
    to_remove->push_back(pki.ca_file);
    return pki;
}

}  // namespace vornask::fakes
