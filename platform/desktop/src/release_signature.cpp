/*
 * Decides whether a downloaded archive may replace the running version. check_release parses the
 * signature text into a version and a signature, hashes the archive, rebuilds the signed message
 * from the version and the hash, verifies it with the release key and then compares versions. The
 * key comes from an environment variable or, when that is unset, from the built-in constant.
 * check_release initialises libsodium before it hashes or verifies.
 */
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "text.hpp"
#include "tirna/common/hex.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/common/version.hpp"
#include "tirna/platform/desktop/update.hpp"

namespace tirna::platform::desktop {
namespace {

constexpr std::string_view kSignatureLabel = "tirna-release-signature.v1";

std::optional<ReleaseKey> key_from_hex(std::string_view text) {
  const auto bytes = common::from_hex(text);
  // A key is exactly 32 bytes, so 64 hex digits; the size test also keeps the copy below within
  // key.bytes.
  if (!bytes || bytes->size() != 32) return std::nullopt;
  ReleaseKey key;
  std::copy(bytes->begin(), bytes->end(), key.bytes.begin());
  return key;
}

common::Result<std::array<std::uint8_t, 32>> file_sha256(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return common::fail(common::message_error("gui-install-update-and-launch-8", {{"e", path.string()}}));
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  char buffer[65536];
  // The last short read sets the fail bit but still delivers bytes, hence the gcount test. A file
  // of 100000 bytes gives 65536, then 34464 with the stream failed, then 0, which ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(buffer),
                              static_cast<unsigned long long>(in.gcount()));
  }
  std::array<std::uint8_t, 32> digest{};
  crypto_hash_sha256_final(&state, digest.data());
  return digest;
}

struct SignatureFile {
  std::string version;
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
};

// Two lines: the version, then the signature in standard base64 with padding.
std::optional<SignatureFile> read_signature_file(std::string_view text) {
  // trim_white_space requires valid UTF-8, so this test comes first.
  if (!detail::is_valid_utf8(text)) return std::nullopt;
  const auto feed = text.find('\n');
  if (feed == std::string_view::npos) return std::nullopt;
  SignatureFile file;
  file.version = std::string(detail::trim_white_space(text.substr(0, feed)));
  const std::string_view encoded = detail::trim_white_space(text.substr(feed + 1));
  if (!common::parse_version(file.version)) return std::nullopt;
  std::size_t length = 0;
  const char* end = nullptr;
  // A 64-byte signature is 88 base64 characters with padding. The decoder can succeed on a shorter
  // text or stop early at a foreign character, so both the length and the end position are
  // checked.
  if (sodium_base642bin(file.signature.data(), file.signature.size(), encoded.data(), encoded.size(), nullptr, &length,
                        &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length != file.signature.size() || end != encoded.data() + encoded.size()) {
    return std::nullopt;
  }
  return file;
}

}  // namespace

ReleaseKey builtin_release_key() {
  // The dereference relies on the literal holding exactly 64 hex digits.
  return *key_from_hex("e14bcbebae0d7dbca04796330bf27b46db14964f2468592e39723ff05d399fc8");
}

common::Result<ReleaseKey> release_key_setting() {
  const char* configured = std::getenv("TIRNA_RELEASE_KEY");
  if (configured == nullptr) return builtin_release_key();
  // A variable that is set but malformed is an error and does not fall back to the built-in key.
  if (auto key = key_from_hex(configured)) return *key;
  return common::fail(common::message_error("gui-install-update-and-launch-10"));
}

// Label, zero byte, version, zero byte, digest: version "1.2.3" gives 26 + 1 + 5 + 1 + 32 = 65
// bytes. The signing side must build the same bytes, so a change here invalidates existing
// signatures.
common::Bytes release_signature_message(std::string_view version, std::span<const std::uint8_t, 32> archive_sha256) {
  common::Bytes message(kSignatureLabel.begin(), kSignatureLabel.end());
  message.push_back(0);
  message.insert(message.end(), version.begin(), version.end());
  message.push_back(0);
  message.insert(message.end(), archive_sha256.begin(), archive_sha256.end());
  return message;
}

common::Result<std::string> check_release(const std::filesystem::path& archive, std::string_view signature_file,
                                          const ReleaseKey& key, std::string_view running_version) {
  // sodium_init returns 1 when it has already run, so just a negative result is a failure.
  if (sodium_init() < 0) return common::fail(common::message_error("gui-install-update-and-launch-6"));
  const auto file = read_signature_file(signature_file);
  if (!file) return common::fail(common::message_error("gui-install-update-and-launch-5"));
  const auto digest = file_sha256(archive);
  if (!digest) return common::fail(digest.error());
  const auto message = release_signature_message(file->version, *digest);
  if (crypto_sign_verify_detached(file->signature.data(), message.data(), message.size(), key.bytes.data()) != 0) {
    return common::fail(common::message_error("gui-install-update-and-launch-6"));
  }
  // Compared after verification, so the version is one the key holder signed. An equal version is
  // refused as well: running 1.4.0 does not accept 1.4.0.
  if (!common::version_less_than(running_version, file->version)) {
    return common::fail(common::message_error("gui-install-update-and-launch-7",
                                              {{"version", file->version}, {"current", std::string(running_version)}}));
  }
  return file->version;
}

}  // namespace tirna::platform::desktop
