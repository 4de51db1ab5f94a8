// Writes the seed corpus of the update readers; run by hand when the release format changes:
//   fuzz-update-seeds tools/fuzz-update/corpus
// A release as published (gzip'd, and plain tar), descriptions of releases with a folder, sparse
// files, links and names that climb out, signature files for the campaign's archive
// (newer, older and pre-release versions), and version pairs.

#include <sodium.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tirna/platform/desktop/update.hpp"
#include "update_fixture.hpp"

namespace {

using tirna::common::Bytes;
using namespace tirna::fuzz_update;

void save(const std::filesystem::path& folder, const std::string& name, Selector selector, const Bytes& rest,
          std::uint8_t flags = 0) {
  std::ofstream out(folder / name, std::ios::binary);
  out.put(static_cast<char>(static_cast<std::uint8_t>(selector) | flags));
  out.write(reinterpret_cast<const char*>(rest.data()), static_cast<std::streamsize>(rest.size()));
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// One entry of a description (see update_fixture.hpp).
Bytes entry(std::uint8_t kind, std::string_view name, std::string_view data, std::string_view target = {},
            std::uint32_t hole_pages = 0) {
  Bytes out{kind, static_cast<std::uint8_t>(name.size())};
  out.insert(out.end(), name.begin(), name.end());
  if (kind % 5 == 2 || kind % 5 == 3) {
    out.push_back(static_cast<std::uint8_t>(target.size()));
    out.insert(out.end(), target.begin(), target.end());
  }
  out.push_back(static_cast<std::uint8_t>(data.size()));
  out.push_back(static_cast<std::uint8_t>(data.size() >> 8));
  out.insert(out.end(), data.begin(), data.end());
  if (kind % 5 == 0 && (kind & 0x80) != 0) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(hole_pages >> (8 * i)));
  }
  return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

std::string signature_file(std::string_view version) {
  const auto pair = release_key_pair();
  std::array<std::uint8_t, 32> digest{};
  const auto archive = signed_archive();
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(archive.data()), archive.size());
  const auto message = tirna::platform::desktop::release_signature_message(version, digest);
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), pair.secret_key.data());
  std::string encoded(sodium_base64_ENCODED_LEN(signature.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), signature.data(), signature.size(), sodium_base64_VARIANT_ORIGINAL);
  encoded.resize(encoded.size() - 1);
  return std::string(version) + "\n" + encoded + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  if (sodium_init() < 0) return 1;
  const std::filesystem::path folder = argv[1];
  const Bytes release = cat({entry(1, "tirna-1.5.0/", ""), entry(0, "tirna-1.5.0/tirna", "\x7f" "ELF program"),
                             entry(0, "tirna-1.5.0/share/tirna.desktop", "[Desktop Entry]\nName=Tirna\n")});
  save(folder, "release.tar.gz", Selector::raw_archive, *build_archive(release, true));
  save(folder, "release.tar", Selector::raw_archive, *build_archive(release, false));
  save(folder, "built_release", Selector::built_archive, release, kGzipFlag);
  save(folder, "built_sparse", Selector::built_archive,
       cat({entry(0x80, "tirna", "sparse data", {}, 1024), entry(1, "./a/../b/", "")}));
  // Found by a campaign: a hole at a sparse file's end, which no data block reaches, made the file
  // longer than a release may unpack to.
  save(folder, "built_sparse_end_too_long", Selector::built_archive,
       entry(0x80, "tirna", "data", {}, tirna::platform::desktop::kMaxReleaseBytes / 4096 + 1));
  save(folder, "built_links", Selector::built_archive,
       cat({entry(2, "lib", "", "../../etc"), entry(3, "copy", "", "tirna"), entry(4, "pipe", "")}));
  save(folder, "built_climbs_out", Selector::built_archive, cat({entry(0, "a/../../x", "data"), entry(0, "/abs", "")}));
  save(folder, "signature_newer", Selector::signature_file, text(signature_file("1.5.0")));
  save(folder, "signature_older", Selector::signature_file, text(signature_file("1.3.9")));
  save(folder, "signature_prerelease", Selector::signature_file, text(signature_file(" 2.0.0-beta.1+build.7 ")));
  save(folder, "versions", Selector::versions, text("1.4.0\n1.4.0.9"));
  save(folder, "versions_suffix", Selector::versions, text(" 0.7.16-rc1\n4294967295.0+x"));
  return 0;
}
