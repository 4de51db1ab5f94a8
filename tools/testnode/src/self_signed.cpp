/*
 * Makes an EC key, fills in an X.509 certificate, signs it with that same key and returns both as
 * PEM text. Key, certificate and memory buffer are held by unique_ptrs with their OpenSSL free
 * functions, so they are released when check throws. Signing has to stay the last change to the
 * certificate, because the signature covers the fields set before it.
 */
#include "self_signed.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace tirna::testnode {

namespace {

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test node TLS set-up failed: ") + what);
}

std::string pem_of(const std::function<int(BIO*)>& write) {
  Bio bio(BIO_new(BIO_s_mem()));
  check(bio && write(bio.get()) == 1, "writing PEM");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  // The bytes belong to the BIO, so they are copied out before it is freed on return.
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

SelfSigned make_self_signed() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  Certificate certificate(X509_new());
  check(certificate != nullptr, "certificate");
  X509* x = certificate.get();
  // The encoded version counts from zero: 2 means X.509 v3, which the extensions below need.
  check(X509_set_version(x, 2) == 1, "version");
  check(ASN1_INTEGER_set(X509_get_serialNumber(x), 1) == 1, "serial");
  // Offsets are in seconds from now. Starting a minute back tolerates a client whose clock is
  // slightly behind; the end lies 86400 seconds, one day, ahead.
  check(X509_gmtime_adj(X509_getm_notBefore(x), -60) != nullptr, "not before");
  check(X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600) != nullptr, "not after");
  X509_NAME* name = X509_get_subject_name(x);
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1,
                                   0) == 1,
        "name");
  // Issuer and subject are the same name, as a self-signed certificate requires.
  check(X509_set_issuer_name(x, name) == 1, "issuer");
  check(X509_set_pubkey(x, key.get()) == 1, "public key");
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, x, x, nullptr, nullptr, 0);
  // Clients match the host against the alternative names, and CA:TRUE lets the certificate itself
  // be installed as a trust root.
  for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
                                   std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr && X509_add_ext(x, extension, -1) == 1, "extension");
    // X509_add_ext stores a copy, so this one is still ours to free.
    X509_EXTENSION_free(extension);
  }
  // X509_sign returns the signature's size, not 1, on success.
  check(X509_sign(x, key.get(), EVP_sha256()) > 0, "signing");
  return {pem_of([&](BIO* bio) { return PEM_write_bio_X509(bio, x); }),
          pem_of([&](BIO* bio) { return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr); })};
}

}  // namespace tirna::testnode
