/*
 * Parses the PEM text through a memory BIO, then hashes the certificate anew for each announced
 * fingerprint and compares the results as text. A parse failure, an unknown algorithm or a single
 * mismatch makes the whole answer false, even when other fingerprints match.
 */
#include "certificate.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace tirna::platform::webrtc::detail {

namespace {

const EVP_MD* digest_named(std::string_view algorithm) {
  if (algorithm == "sha-1") return EVP_sha1();
  if (algorithm == "sha-224") return EVP_sha224();
  if (algorithm == "sha-256") return EVP_sha256();
  if (algorithm == "sha-384") return EVP_sha384();
  if (algorithm == "sha-512") return EVP_sha512();
  return nullptr;
}

// Bytes 0x0A and 0xFF give "0A:FF": both digits are kept and upper case, as the exact comparison
// with a fingerprint's value needs.
std::string colon_hex(const unsigned char* bytes, unsigned length) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned i = 0; i < length; ++i) {
    if (i) text += ':';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

}  // namespace

bool certificate_matches(std::string_view pem, const std::vector<sdp::Fingerprint>& expected) {
  // With no fingerprints the loop below would check nothing and end in true.
  if (expected.empty() || pem.empty()) return false;
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!bio) return false;
  std::unique_ptr<X509, decltype(&X509_free)> certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
                                                          X509_free);
  if (!certificate) return false;
  for (const auto& fingerprint : expected) {
    const EVP_MD* digest = digest_named(fingerprint.algorithm);
    if (!digest) return false;
    // Room for the longest digest; `length` says how much was filled.
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (X509_digest(certificate.get(), digest, bytes, &length) != 1) return false;
    if (colon_hex(bytes, length) != fingerprint.value) return false;
  }
  return true;
}

}  // namespace tirna::platform::webrtc::detail
