#pragma once
// Updating the program in place from the release archive below a node's install address:
// "<base>/download/Tirna-linux.tar.gz", a gzip-compressed tar archive holding the program file
// "tirna", and its signature file "<base>/download/Tirna-linux.tar.gz.sig" beside it. Both come
// over HTTPS only. Nothing of the archive is unpacked, copied or run before its signature holds
// under the release key and names a version newer than the running one.
//
// The signature file is two lines: the release's version, then the standard base64 (with padding)
// of the release key's Ed25519 signature over release_signature_message(version, SHA-256 of the
// archive).

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"

namespace tirna::platform::desktop {

inline constexpr std::string_view kUpdateArchiveName = "Tirna-linux.tar.gz";

// An Ed25519 public key.
struct ReleaseKey {
  std::array<std::uint8_t, 32> bytes{};
  friend bool operator==(const ReleaseKey&, const ReleaseKey&) = default;
};

// The project's release key.
ReleaseKey builtin_release_key();

// The setting TIRNA_RELEASE_KEY (the key as 64 hexadecimal digits) when it is set, else the
// built-in key. A value that is not such a key is an error, never a quiet return to the default.
common::Result<ReleaseKey> release_key_setting();

// What the release key signs: "tirna-release-signature.v1", a zero byte, the version text, a zero
// byte, and the archive's 32-byte SHA-256.
common::Bytes release_signature_message(std::string_view version, std::span<const std::uint8_t, 32> archive_sha256);

// The archive's address below `base`: a trailing "/install.html" is removed, or else every
// trailing "/", and "/download/Tirna-linux.tar.gz" appended.
std::string update_download_address(std::string_view base);

// Checks the downloaded `archive` against the text of its signature file; returns the version it
// vouches for, which must be newer than `running_version`.
common::Result<std::string> check_release(const std::filesystem::path& archive, std::string_view signature_file,
                                          const ReleaseKey& key, std::string_view running_version);

// A release unpacks to at most this many bytes (holes of sparse files counted) and entries.
inline constexpr std::uint64_t kMaxReleaseBytes = 256ull << 20;
inline constexpr std::uint64_t kMaxReleaseEntries = 4096;

// Unpacks the gzip-compressed tar `archive` into `folder` (which must exist). Only folders and
// regular files are taken: an entry whose name is absolute or climbs out with ".." is refused
// ("gui-install-update-and-launch-9"), and so is a symbolic or hard link or a special file
// ("gui-install-update-and-launch-12"), so nothing lands or leads outside `folder`. Unpacking
// stops once the archive goes beyond kMaxReleaseBytes or kMaxReleaseEntries
// ("gui-install-update-and-launch-13"); what was unpacked is left to the caller's folder.
common::Result<void> unpack_release(const std::filesystem::path& archive, const std::filesystem::path& folder);

struct UpdateSettings {
  // The program file that is replaced and started again.
  std::filesystem::path program;
  // A release that is not newer than this version is refused.
  std::string running_version;
  ReleaseKey release_key;

  // The running program, `running_version` and the release key setting.
  static common::Result<UpdateSettings> for_running_program(std::string_view running_version);
};

// Downloads the archive and its signature into a fresh private folder (made in $XDG_RUNTIME_DIR,
// else in the cache folder, and removed again in every case), checks them, unpacks the archive,
// puts its program file in place of `settings.program` and starts that with "--wait-pid" and
// this process's id; does not wait for it.
common::Result<void> update_and_launch(std::string_view base, const UpdateSettings& settings);

// The one message of an update thread.
struct UpdateDone {};
struct UpdateFailed {
  std::string text;  // the error's display text
};
using UpdateOutcome = std::variant<UpdateDone, UpdateFailed>;

class UpdateSender;

// The window's end of an update thread's channel.
class UpdateReceiver {
 public:
  // The outcome, once sent; none while the update runs, and none as well when the thread ended
  // without sending, so a window treats an empty and a closed channel alike.
  std::optional<UpdateOutcome> try_take();

  struct Slot;

 private:
  friend std::pair<UpdateSender, UpdateReceiver> make_update_channel();
  explicit UpdateReceiver(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
  std::shared_ptr<Slot> slot_;
};

// The update thread's end; sends at most once.
class UpdateSender {
 public:
  void send(UpdateOutcome outcome);

 private:
  friend std::pair<UpdateSender, UpdateReceiver> make_update_channel();
  explicit UpdateSender(std::shared_ptr<UpdateReceiver::Slot> slot) : slot_(std::move(slot)) {}
  std::shared_ptr<UpdateReceiver::Slot> slot_;
};

std::pair<UpdateSender, UpdateReceiver> make_update_channel();

// Runs update_and_launch on a thread of its own, which sends UpdateDone or UpdateFailed and ends;
// the thread is not kept. When no thread can be started the receiver holds UpdateFailed at once.
UpdateReceiver start_update(std::string base, UpdateSettings settings);

}  // namespace tirna::platform::desktop
