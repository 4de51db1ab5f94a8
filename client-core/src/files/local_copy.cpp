/*
 * Names, finds, writes and removes the device's own copies of sent or received files. A copy's
 * name is computed from the file reference alone, so the same reference leads back to the same
 * path, and an unfinished copy differs only by a suffix. A reference without a usable key has no
 * name, and so no copy to find or remove.
 */
#include "tirna/core/files/local_copy.hpp"

#include <sodium.h>

#include <array>

#include "file_io.hpp"
#include "tirna/common/hex.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/offload.hpp"

namespace tirna::core {
namespace {

// Hashed ahead of the key, so the digest differs from a plain hash of the key.
constexpr std::string_view kCopyTagLabel = "tirna.local-copy.v1";
constexpr std::size_t kCopyTagBytes = 16;

}  // namespace

std::optional<std::string> local_copy_name(const FileRef& file) {
  const auto key = file.key_bytes();
  if (!key) return std::nullopt;
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(kCopyTagLabel.data()), kCopyTagLabel.size());
  crypto_hash_sha256_update(&state, key->data(), key->size());
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&state, digest.data());
  // The first 16 of the digest's 32 bytes follow the blob id, so the name depends on the key
  // without containing it.
  return file.blob_id.to_string() + "-" + common::to_hex(common::ByteView(digest).first(kCopyTagBytes));
}

std::string partial_copy_name(const std::string& copy_name) { return copy_name + ".part"; }

std::optional<std::filesystem::path> existing_local_copy(const std::filesystem::path& files_dir,
                                                         const FileRef& file) {
  const auto name = local_copy_name(file);
  if (!name) return std::nullopt;
  std::filesystem::path path = files_dir / *name;
  // A copy of any other length, such as one cut short, counts as absent; the contents are not
  // compared.
  if (!file_io::is_file_of_size(path, file.size)) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> local_file_path(const Session& session, const FileRef& file) {
  return existing_local_copy(session.files_dir(), file);
}

common::Result<void> create_files_folder(const std::filesystem::path& files_dir) {
  return file_io::create_owner_folder(files_dir);
}

common::Result<void> write_new_owner_file(const std::filesystem::path& path, common::ByteView bytes) {
  auto file = file_io::create_for_writing(path);
  if (!file) return std::unexpected(std::move(file).error());
  if (auto written = file_io::write_all_at(*file, 0, bytes); !written) {
    (void)file->close();
    // Only a file created by this call is removed here, since create_for_writing has already
    // refused one that was there before.
    file_io::remove_quietly(path);
    return written;
  }
  return file->close();
}

platform::async::Task<void> remove_local_copies(Session& session, FileRef file) {
  const auto name = local_copy_name(file);
  if (!name) co_return;
  const std::filesystem::path copy = session.files_dir() / *name;
  const std::filesystem::path partial = session.files_dir() / partial_copy_name(*name);
  co_await platform::async::offload_blocking([&] {
    file_io::remove_quietly(copy);
    file_io::remove_quietly(partial);
  });
}

}  // namespace tirna::core
