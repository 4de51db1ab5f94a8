/*
 * Finds the profile's store key or makes one, and reports where it is kept so that
 * forget_store_key can later remove it from that same place. The Secret Service holds the key as
 * hexadecimal text and the key file as raw bytes, so only the service path converts, through
 * key_of_text and text_of_key.
 */
#include "store_key.hpp"

#include <sodium.h>

#include <system_error>

#include "key_file.hpp"
#include "seal.hpp"
#include "secret_service.hpp"
#include "tirna/common/hex.hpp"
#include "tirna/common/message_error.hpp"

namespace tirna::core::store {
namespace {

// The key from the Secret Service's text form (lower-case hexadecimal).
common::Result<common::SecretBytes> key_of_text(common::ByteView text) {
  // The decoded bytes are a second copy of the key, wiped on both the failing and the successful
  // path before the buffer is freed.
  auto decoded = common::from_hex(common::as_text(text));
  if (!decoded || decoded->size() != kStoreKeySize) {
    if (decoded) common::secure_zero(decoded->data(), decoded->size());
    return common::fail(common::message_error("core-store-key-2"));
  }
  common::SecretBytes key(decoded->begin(), decoded->end());
  common::secure_zero(decoded->data(), decoded->size());
  return key;
}

common::SecretBytes text_of_key(common::ByteView key) {
  std::string text = common::to_hex(key);
  common::SecretBytes bytes(text.begin(), text.end());
  common::secure_zero(text.data(), text.size());
  return bytes;
}

common::SecretBytes new_key() {
  // The function static runs sodium_init once, ahead of the first random bytes, whichever thread
  // comes first.
  static const bool sodium_ready = sodium_init() >= 0;
  (void)sodium_ready;
  common::SecretBytes key(kStoreKeySize);
  randombytes_buf(key.data(), key.size());
  return key;
}

}  // namespace

common::Result<StoreKey> find_or_create_store_key(const std::filesystem::path& folder, bool may_create) {
  auto in_service = secret_service_lookup(folder);
  // An item that is present but malformed ends the search with an error. A failed lookup or a
  // missing item moves on to the key file.
  if (in_service && *in_service) {
    auto key = key_of_text(**in_service);
    if (!key) return std::unexpected(std::move(key.error()));
    return StoreKey{std::move(*key), KeyProtection::secret_service};
  }

  const auto key_file = folder / kKeyFileName;
  auto in_file = read_key_file(key_file);
  if (!in_file) return common::fail(common::message_over("core-store-key-1", std::move(in_file.error())));
  if (*in_file) {
    if ((*in_file)->size() != kStoreKeySize) return common::fail(common::message_error("core-store-key-2"));
    return StoreKey{std::move(**in_file), KeyProtection::key_file};
  }

  // Also reached when the service did not answer and no key file exists: with sealed values
  // present, that is an error and not a reason for a new key.
  if (!may_create) return common::fail(common::message_error("core-store-key-4"));
  common::SecretBytes key = new_key();
  // Only a service that answered the lookup is asked to keep the key.
  if (in_service && secret_service_store(folder, text_of_key(key))) {
    return StoreKey{std::move(key), KeyProtection::secret_service};
  }
  if (auto created = create_key_file(key_file, key); !created) {
    return common::fail(common::message_over("core-store-key-3", std::move(created.error())));
  }
  return StoreKey{std::move(key), KeyProtection::key_file};
}

}  // namespace tirna::core::store

namespace tirna::core {

common::Result<void> forget_store_key(const std::filesystem::path& folder, KeyProtection protection) {
  if (protection == KeyProtection::secret_service) return store::secret_service_clear(folder);
  std::error_code error;
  // A file that is already gone sets no error, so forgetting twice succeeds.
  std::filesystem::remove(folder / store::kKeyFileName, error);
  if (error) return common::fail(error.message());
  return {};
}

}  // namespace tirna::core
