#pragma once
// What the update harness and its seed maker share: the release key of the campaign (from a
// fixed seed), the archive its signature files vouch for, and the archives built from a fuzz
// input's description of entries.

#include <sodium.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tirna/common/bytes.hpp"

namespace tirna::fuzz_update {

// The first input byte: what the rest of the input is.
enum class Selector : std::uint8_t {
  raw_archive = 0,     // the archive's bytes as downloaded
  built_archive = 1,   // entries, written into a tar archive by libarchive (gzip'd when bit 4 is set)
  signature_file = 2,  // the text of a signature file for signed_archive()
  versions = 3,        // two version texts, one line each
};
inline constexpr std::uint8_t kGzipFlag = 0x10;

struct KeyPair {
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key{};
};
KeyPair release_key_pair();

// The archive the signature files are checked against.
std::string_view signed_archive();
inline constexpr std::string_view kRunningVersion = "1.4.0";

// An entry description: a kind byte (its value mod 5: 0 regular file, 1 folder, 2 symbolic link,
// 3 hard link, 4 fifo; bit 7 on a regular file: sparse), the name's length and the name, for a
// link the target's length and the target, then two bytes (little-endian) of data length and the
// data; a sparse file's data is followed by a hole of four more bytes (little-endian) times 4096.
// Input that ends early ends the archive. None when libarchive refuses to write it.
std::optional<common::Bytes> build_archive(common::ByteView description, bool gzip);

}  // namespace tirna::fuzz_update
