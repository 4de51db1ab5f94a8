/*
 * Keeps the store key as text in the Secret Service, found by the profile folder's path. Lookup,
 * store and clear share one schema and one attribute, so a key is found again only when the folder
 * is spelt exactly as it was when stored. A missing item is an empty result or a successful clear,
 * not an error.
 */
#include "secret_service.hpp"

#include <libsecret/secret.h>

#include <cstring>
#include <mutex>
#include <string>

namespace tirna::core::store {
namespace {

const SecretSchema* store_key_schema() {
  // Static, so the pointer handed to libsecret stays valid; the entry with a null name ends the
  // attribute list.
  static const SecretSchema schema = {
      "app.tirna.StoreKey",
      SECRET_SCHEMA_NONE,
      {{"profile", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// libsecret's synchronous calls each run a private main loop; one at a time keeps them apart.
std::mutex& service_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Takes over `error` and frees it after copying the message, so callers must not use it
// afterwards. Null is accepted, for a call that failed without giving a reason.
common::Error service_error(GError* error) {
  common::Error result(error != nullptr ? error->message : "the Secret Service did not answer");
  g_clear_error(&error);
  return result;
}

}  // namespace

common::Result<std::optional<common::SecretBytes>> secret_service_lookup(const std::filesystem::path& folder) {
  std::lock_guard lock(service_mutex());
  GError* error = nullptr;
  gchar* text = secret_password_lookup_nonpageable_sync(store_key_schema(), nullptr, &error, "profile",
                                                        folder.c_str(), nullptr);
  // Checked before `text`, because a null text alone means only that no item matched.
  if (error != nullptr) return common::fail(service_error(error));
  if (text == nullptr) return std::optional<common::SecretBytes>{};
  common::SecretBytes key(text, text + std::strlen(text));
  // The text came from libsecret's non-pageable memory, so it goes back through libsecret's own
  // function, which also clears it.
  secret_password_free(text);
  return std::optional<common::SecretBytes>(std::move(key));
}

common::Result<void> secret_service_store(const std::filesystem::path& folder, common::ByteView key_text) {
  std::lock_guard lock(service_mutex());
  // libsecret takes the secret as a C string.
  common::SecretBytes text(key_text.begin(), key_text.end());
  // The terminator also sets a rule for callers: a zero byte inside `key_text` would end the
  // stored secret early, so the key has to be passed as text.
  text.push_back('\0');
  const std::string label = "Tirna store key (" + folder.string() + ")";
  GError* error = nullptr;
  const gboolean stored = secret_password_store_sync(store_key_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                     reinterpret_cast<const gchar*>(text.data()), nullptr, &error,
                                                     "profile", folder.c_str(), nullptr);
  // Either sign of failure is enough; when the call returns false without an error, service_error
  // supplies its own message.
  if (!stored || error != nullptr) return common::fail(service_error(error));
  return {};
}

common::Result<void> secret_service_clear(const std::filesystem::path& folder) {
  std::lock_guard lock(service_mutex());
  GError* error = nullptr;
  // False with no error when there was no item to remove.
  secret_password_clear_sync(store_key_schema(), nullptr, &error, "profile", folder.c_str(), nullptr);
  if (error != nullptr) return common::fail(service_error(error));
  return {};
}

}  // namespace tirna::core::store
