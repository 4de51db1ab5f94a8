#include "core_test_support.hpp"

#include <stdlib.h>

#include <array>
#include <mutex>
#include <system_error>

namespace tirna::core::testing {

platform::async::Task<common::Result<std::optional<common::Bytes>>> MemoryKv::get(std::string_view key) {
  const auto found = entries_.find(key);
  // A missing key is a success that holds no value, not an error.
  if (found == entries_.end()) co_return std::optional<common::Bytes>{};
  co_return std::optional<common::Bytes>{found->second};
}

platform::async::Task<common::Result<void>> MemoryKv::put(std::string_view key, common::ByteView value) {
  // A repeated key has its value replaced; the map owns copies of both key and bytes.
  entries_[std::string(key)] = common::Bytes(value.begin(), value.end());
  co_return common::Result<void>{};
}

platform::async::Task<common::Result<platform::mls::StorageMap>> MemoryKv::mls_entries() { co_return mls_; }

platform::async::Task<common::Result<void>> MemoryKv::put_mls_entries(std::span<const crypto::MlsEntry> entries,
                                                                      crypto::MlsEntriesWrite write) {
  crypto::apply_mls_entries(mls_, entries, write);
  co_return common::Result<void>{};
}

TempFolder::TempFolder() {
  // mkdtemp overwrites the six X's in place, so it needs a writable string, and path_ can be taken
  // only after the call.
  std::string pattern = (std::filesystem::temp_directory_path() / "tirna-tests-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // The overload with an error code keeps the destructor from throwing when something cannot be
  // removed.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

crypto::Identity identity_of(std::uint8_t seed_byte) {
  std::array<std::uint8_t, 32> seed{};
  seed.fill(seed_byte);
  return crypto::Identity::from_seed(seed);
}

void hide_session_bus(std::string_view program) {
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::unsetenv("DISPLAY");
  ::setenv("XDG_RUNTIME_DIR", ("/nonexistent/" + std::string(program)).c_str(), 1);
}

class RecordedDiagnostics::Recorder final : public common::DiagnosticSink {
 public:
  void write(std::string_view line) override {
    std::lock_guard lock(mutex_);
    text_.append(line);
    text_ += '\n';
  }
  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

RecordedDiagnostics::RecordedDiagnostics()
    : recorder_(std::make_shared<Recorder>()), replaced_(common::set_diagnostic_sink(recorder_)) {}

RecordedDiagnostics::~RecordedDiagnostics() { common::set_diagnostic_sink(std::move(replaced_)); }

std::string RecordedDiagnostics::text() const { return recorder_->text(); }

}  // namespace tirna::core::testing
