// One fuzz input through the readers of an update: the release archive unpacked (as downloaded
// bytes, or built by libarchive from a description of entries, so that links, names that climb
// out and huge sparse files get past the archive's own checksums), the signature file, and the
// version texts. The first byte chooses; see update_fixture.hpp. Any crash, sanitizer report or
// broken property below is a finding.
//
// Properties: unpacking writes nothing beside its folder and no link or special file inside it,
// and a release it takes is within the release's bound; a release that passes the check names a version
// newer than the running one; of two versions, at most one is older than the other.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "scratch.hpp"
#include "tirna/common/version.hpp"
#include "tirna/platform/desktop/update.hpp"
#include "update_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace desktop = tirna::platform::desktop;
using namespace tirna::fuzz_update;
using tirna::common::ByteView;

void require(bool property) {
  if (!property) std::abort();
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A private folder holding the archive and the folder it is unpacked into; removed at exit.
struct Place {
  fs::path root = tirna::fuzz::scratch_path("tirna-fuzz-update");
  fs::path archive = root / "release.tar.gz";
  fs::path folder = root / "unpacked";
  fs::path signed_archive = root / "signed.tar.gz";
  Place() {
    fs::remove_all(root);
    fs::create_directories(root);
    write_file(signed_archive, tirna::fuzz_update::signed_archive());
  }
  ~Place() { fs::remove_all(root); }
};

Place& place() {
  static Place instance;
  return instance;
}

void check_unpack(std::string_view archive_bytes) {
  Place& at = place();
  write_file(at.archive, archive_bytes);
  fs::remove_all(at.folder);
  fs::create_directory(at.folder);
  const auto unpacked = desktop::unpack_release(at.archive, at.folder);
  std::size_t beside = 0;
  for (const auto& entry : fs::directory_iterator(at.root)) {
    (void)entry;
    ++beside;
  }
  require(beside == 3);  // the two archives and the folder
  std::uintmax_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(at.folder)) {
    const auto status = entry.symlink_status();
    require(fs::is_directory(status) || fs::is_regular_file(status));
    if (fs::is_regular_file(status)) bytes += entry.file_size();
  }
  // What a refused archive left behind is removed with the download folder.
  if (unpacked) require(bytes <= desktop::kMaxReleaseBytes);
  fs::remove_all(at.folder);
}

void check_signature_file(std::string_view text) {
  const auto pair = release_key_pair();
  desktop::ReleaseKey key;
  std::copy(pair.public_key.begin(), pair.public_key.end(), key.bytes.begin());
  const auto version = desktop::check_release(place().signed_archive, text, key, kRunningVersion);
  if (version) require(tirna::common::version_less_than(kRunningVersion, *version));
}

void check_versions(std::string_view text) {
  const std::size_t feed = text.find('\n');
  const std::string_view a = text.substr(0, feed);
  const std::string_view b = feed == std::string_view::npos ? std::string_view() : text.substr(feed + 1);
  const bool a_older = tirna::common::version_less_than(a, b);
  const bool b_older = tirna::common::version_less_than(b, a);
  require(!(a_older && b_older));
  const auto va = tirna::common::parse_version(a);
  const auto vb = tirna::common::parse_version(b);
  require(a_older == (va && vb && *va < *vb));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteView rest(data + 1, size - 1);
  const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
  switch (static_cast<Selector>(data[0] & 0x0F)) {
    case Selector::raw_archive:
      check_unpack(text);
      break;
    case Selector::built_archive:
      if (const auto archive = build_archive(rest, (data[0] & kGzipFlag) != 0)) {
        check_unpack(std::string_view(reinterpret_cast<const char*>(archive->data()), archive->size()));
      }
      break;
    case Selector::signature_file:
      check_signature_file(text);
      break;
    case Selector::versions:
      check_versions(text);
      break;
  }
  return 0;
}
