/*
 * Makes this device's key packages and converts them to and from MLSMessage bytes. Decoded
 * packages are validated before a caller gets them, ready for adding to a group.
 */
#include "tirna/crypto/mls/key_packages.hpp"

#include "mls/wire.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/platform/mls/key_package_builder.hpp"

namespace tirna::crypto::mls {

namespace pm = platform::mls;
using common::Result;

Result<KeyPackage> key_package(MlsClient& client) {
  const auto suite = pm::CipherSuite::find(kCipherSuite);
  // Runs as a write because the package's private keys go into the storage map, where a later join
  // from a Welcome takes them out. They must be saved before the package is handed out, or a
  // restart loses them.
  auto made = client.provider.write([&](pm::Storage& storage) {
    return pm::create_key_package(*suite, client.credential, client.signer, detail::now_seconds(), storage);
  });
  if (!made) return common::fail(common::message_over("crypto-mls-key-package-1", std::move(made.error())));
  return made;
}

Result<common::Bytes> encode_key_package(const KeyPackage& package) {
  auto message = pm::wrap_message(package);
  // The wrapper takes the package's own version, so the two agree.
  message.version = package.version;
  return message.encode();
}

Result<KeyPackage> decode_key_package(const MlsClient&, common::ByteView bytes) {
  auto message = detail::read_first_message(bytes);
  if (!message)
    return common::fail(common::message_over("crypto-mls-decode-key-package-1", std::move(message.error())));
  auto* package = std::get_if<KeyPackage>(&message->body);
  if (!package) return common::fail(common::message_error("crypto-mls-decode-key-package-3"));
  // Validity depends on the current time, so the same bytes can be accepted now and refused later.
  if (auto valid = pm::validate_key_package(*package, kCipherSuite, detail::now_seconds()); !valid) {
    return common::fail(common::message_over("crypto-mls-decode-key-package-2", std::move(valid.error())));
  }
  return std::move(*package);
}

common::Bytes key_package_signature_key(const KeyPackage& package) { return package.leaf_node.signature_key; }

}  // namespace tirna::crypto::mls
