/*
 * Turns a byte description of entries into a tar archive in memory, and holds the fixed key pair
 * and archive text that the campaign's signature files depend on. Building reads the description
 * from front to back through one cursor, sets up a libarchive entry from each stretch, and
 * collects the written bytes through a callback. Short input is not an error: missing numbers read
 * as zero and missing text as shorter text, so almost any input still gives an archive.
 */
#include "update_fixture.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace tirna::fuzz_update {
namespace {

constexpr std::size_t kMostEntries = 64;

// The flag is set only by a read of a byte past the end, and it stays set. Text that is cut short
// leaves it alone.
struct Reader {
  common::ByteView rest;
  bool ended = false;
  std::uint64_t number(std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value |= std::uint64_t(byte()) << (8 * i);
    return value;
  }
  std::uint8_t byte() {
    if (rest.empty()) {
      ended = true;
      return 0;
    }
    const std::uint8_t value = rest.front();
    rest = rest.subspan(1);
    return value;
  }
  std::string text(std::size_t length) {
    length = std::min(length, rest.size());
    std::string value(reinterpret_cast<const char*>(rest.data()), length);
    rest = rest.subspan(length);
    return value;
  }
};

// Reporting the full length tells libarchive that the whole buffer was taken; a smaller count
// would make it offer the rest again.
la_ssize_t append(archive*, void* out, const void* buffer, size_t length) {
  auto& bytes = *static_cast<common::Bytes*>(out);
  const auto* data = static_cast<const std::uint8_t*>(buffer);
  bytes.insert(bytes.end(), data, data + length);
  return static_cast<la_ssize_t>(length);
}

using Writer = std::unique_ptr<archive, decltype(&archive_write_free)>;
using Entry = std::unique_ptr<archive_entry, decltype(&archive_entry_free)>;

}  // namespace

// The fixed seed gives the same pair on every run, so signature files already saved in a corpus
// keep verifying. Changing it invalidates them.
KeyPair release_key_pair() {
  KeyPair pair;
  std::array<std::uint8_t, crypto_sign_SEEDBYTES> seed{};
  seed.fill(0x5A);
  crypto_sign_seed_keypair(pair.public_key.data(), pair.secret_key.data(), seed.data());
  return pair;
}

std::string_view signed_archive() { return "the release archive the campaign's signatures vouch for\n"; }

std::optional<common::Bytes> build_archive(common::ByteView description, bool gzip) {
  // Declared before the writer and so destroyed after it: on an early return, freeing the unclosed
  // writer can still append here.
  common::Bytes out;
  Writer writer(archive_write_new(), archive_write_free);
  archive_write_set_format_pax_restricted(writer.get());
  if (gzip) archive_write_add_filter_gzip(writer.get());
  archive_write_set_bytes_in_last_block(writer.get(), 1);
  if (archive_write_open(writer.get(), &out, nullptr, append, nullptr) != ARCHIVE_OK) return std::nullopt;
  Reader in{description};
  for (std::size_t count = 0; count < kMostEntries; ++count) {
    const std::uint8_t kind = in.byte();
    const std::string name = in.text(in.byte());
    // Only a missing kind or name length stops here. An entry cut short later is still written,
    // and the next round ends the loop.
    if (in.ended) break;
    Entry entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), name.c_str());
    archive_entry_set_perm(entry.get(), 0644);
    switch (kind % 5) {
      case 0: archive_entry_set_filetype(entry.get(), AE_IFREG); break;
      case 1: archive_entry_set_filetype(entry.get(), AE_IFDIR); break;
      case 2:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), in.text(in.byte()).c_str());
        break;
      case 3:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_hardlink(entry.get(), in.text(in.byte()).c_str());
        break;
      default: archive_entry_set_filetype(entry.get(), AE_IFIFO);
    }
    const std::string data = in.text(in.number(2));
    // Kind 0x82 is 130, which divides by 5 and has bit 7 set, so it is sparse; 1024 pages then add
    // a hole of 4194304 bytes.
    const bool sparse = kind % 5 == 0 && (kind & 0x80) != 0;
    const std::uint64_t hole = sparse ? in.number(4) * 4096 : 0;
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(kind % 5 == 0 ? hole + data.size() : 0));
    // The hole follows the data, so that only the data is written; a part must lie within the size.
    if (sparse) archive_entry_sparse_add_entry(entry.get(), 0, static_cast<la_int64_t>(data.size()));
    if (archive_write_header(writer.get(), entry.get()) < ARCHIVE_WARN) return std::nullopt;
    if (!data.empty() && archive_write_data(writer.get(), data.data(), data.size()) < 0) return std::nullopt;
  }
  // Closing writes the end of the archive and flushes the gzip filter, so the bytes are complete
  // only after it.
  if (archive_write_close(writer.get()) != ARCHIVE_OK) return std::nullopt;
  return out;
}

}  // namespace tirna::fuzz_update
