/*
 * Carries out a self-update and reports its outcome across threads. update_and_launch downloads
 * the signature and the archive into a private WorkFolder, checks them, unpacks the archive,
 * replaces the program and starts it; the first failing step ends the run with its error.
 * start_update runs this on a detached thread, which puts the outcome into a mutex-guarded slot
 * that the receiver polls with try_take.
 */
#include "tirna/platform/desktop/update.hpp"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

#include "download.hpp"
#include "spawn.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/platform/desktop/install.hpp"
#include "tirna/platform/desktop/xdg.hpp"

namespace tirna::platform::desktop {
namespace fs = std::filesystem;
namespace {

constexpr std::uint64_t kArchiveLimit = 1ull << 30;
constexpr std::uint64_t kSignatureLimit = 4096;

// A folder of its own for one update, removed with everything in it when dropped.
class WorkFolder {
 public:
  // Prefers the runtime folder and falls back to the cache folder; with neither, the update fails.
  static common::Result<WorkFolder> create() {
    auto parent = runtime_folder();
    if (!parent) parent = cache_home();
    if (!parent) return common::fail(common::message_error("gui-install-update-and-launch-11"));
    std::error_code error;
    fs::create_directories(*parent, error);
    // Canonical, so that the unpacking's check for symbolic links meets none in the folder's own path.
    const fs::path base = fs::canonical(*parent, error);
    if (error) return common::fail(common::Error(parent->string() + ": " + error.message()));
    std::string name = (base / "tirna-update-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so name holds the real path afterwards.
    if (::mkdtemp(name.data()) == nullptr) {
      return common::fail(common::Error(name + ": " + std::generic_category().message(errno)));
    }
    return WorkFolder(fs::path(name));
  }
  // The source is left with an empty path, which its destructor skips; otherwise the folder would
  // be removed while the new owner still uses it.
  WorkFolder(WorkFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  WorkFolder& operator=(WorkFolder&&) = delete;
  ~WorkFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const noexcept { return path_; }

 private:
  explicit WorkFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

bool is_https(std::string_view address) {
  constexpr std::string_view scheme = "https://";
  if (address.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    const char c = address[i] >= 'A' && address[i] <= 'Z' ? static_cast<char>(address[i] - 'A' + 'a') : address[i];
    if (c != scheme[i]) return false;
  }
  return true;
}

}  // namespace

// Accepts the address of the install page or of its folder: "base/install.html" and "base//" both
// become "base/download/" followed by the archive name.
std::string update_download_address(std::string_view base) {
  constexpr std::string_view page = "/install.html";
  if (base.ends_with(page)) {
    base.remove_suffix(page.size());
  } else {
    while (base.ends_with('/')) base.remove_suffix(1);
  }
  return std::string(base) + "/download/" + std::string(kUpdateArchiveName);
}

common::Result<UpdateSettings> UpdateSettings::for_running_program(std::string_view running_version) {
  auto program = current_exe();
  if (!program) return common::fail(program.error());
  auto key = release_key_setting();
  if (!key) return common::fail(key.error());
  return UpdateSettings{std::move(*program), std::string(running_version), *key};
}

common::Result<void> update_and_launch(std::string_view base, const UpdateSettings& settings) {
  const std::string address = update_download_address(base);
  if (!is_https(address)) return common::fail(common::message_error("gui-install-update-and-launch-2"));
  auto work = WorkFolder::create();
  if (!work) return common::fail(work.error());
  const fs::path archive = work->path() / kUpdateArchiveName;
  // Unpacked into a subfolder, so that the search for the program does not meet the archive
  // itself.
  const fs::path unpacked = work->path() / "x";

  // The small signature first: without one the archive is not worth fetching.
  auto signature = detail::download_text(address + ".sig", kSignatureLimit);
  if (!signature) return common::fail(common::message_over("gui-install-update-and-launch-4", signature.error()));
  if (auto fetched = detail::download_to_file(address, archive, kArchiveLimit); !fetched) {
    return common::fail(common::message_over("gui-install-update-and-launch-3", fetched.error()));
  }
  // The check must pass before unpacking, so that no archive content is unpacked or installed
  // without a valid signature and a newer version.
  if (auto checked = check_release(archive, *signature, settings.release_key, settings.running_version); !checked) {
    return common::fail(checked.error());
  }

  std::error_code error;
  fs::create_directory(unpacked, error);
  if (error) return common::fail(common::Error(unpacked.string() + ": " + error.message()));
  if (auto done = unpack_release(archive, unpacked); !done) return done;
  const auto found = find_in_dir(unpacked);
  if (!found) {
    return common::fail(
        common::message_error("gui-install-update-and-launch-1", {{"EXE_NAME", std::string(kProgramName)}}));
  }
  if (auto replaced = replace_exe(*found, settings.program); !replaced) return replaced;

  // Starts the replaced program at its installed path, since the unpacked copy disappears with the
  // work folder on return. The new process is given our pid.
  auto started = detail::start_program(settings.program.string(), {"--wait-pid", std::to_string(::getpid())});
  if (!started) return common::fail(started.error());
  return {};
}

// Holds at most one outcome; the mutex guards it between the sending thread and the polling one.
struct UpdateReceiver::Slot {
  std::mutex mutex;
  std::optional<UpdateOutcome> outcome;
};

std::optional<UpdateOutcome> UpdateReceiver::try_take() {
  std::lock_guard lock(slot_->mutex);
  // Taking empties the slot, so a second call returns nothing unless another outcome was sent.
  return std::exchange(slot_->outcome, std::nullopt);
}

void UpdateSender::send(UpdateOutcome outcome) {
  std::lock_guard lock(slot_->mutex);
  // An outcome not yet taken is overwritten.
  slot_->outcome = std::move(outcome);
}

std::pair<UpdateSender, UpdateReceiver> make_update_channel() {
  auto slot = std::make_shared<UpdateReceiver::Slot>();
  return {UpdateSender(slot), UpdateReceiver(slot)};
}

UpdateReceiver start_update(std::string base, UpdateSettings settings) {
  auto [sender, receiver] = make_update_channel();
  try {
    // The lambda holds its own copy of sender, so the one out here still works in the handler
    // below.
    std::thread([sender, base = std::move(base), settings = std::move(settings)]() mutable {
      auto result = update_and_launch(base, settings);
      sender.send(result ? UpdateOutcome(UpdateDone{}) : UpdateOutcome(UpdateFailed{result.error().text()}));
    }).detach();
  } catch (const std::system_error& error) {
    // When no thread can be started, the failure goes through the channel, so the caller handles
    // it like a failed update.
    sender.send(UpdateFailed{error.what()});
  }
  return receiver;
}

}  // namespace tirna::platform::desktop
