#pragma once
// Shared by the client-core test programs: catalogue texts, temporary folders, fixed identities,
// results that must hold, and the diagnostic lines written.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tirna/common/diagnostics.hpp"
#include "tirna/common/error.hpp"
#include "tirna/crypto/identity.hpp"
#include "tirna/crypto/kv_store.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::core::testing {

// The text of catalogue message `id` in English.
inline std::string message(std::string_view id, const std::vector<i18n::MessageArg>& args = {}) {
  return i18n::format_message("en", id, args);
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

// The text of a result's refusal; empty for a success.
template <class T>
std::string refusal(const common::Result<T>& result) {
  return result ? std::string() : result.error().text();
}

// Key-value entries in memory, for a peer device's MLS state.
class MemoryKv final : public crypto::KvStore {
 public:
  platform::async::Task<common::Result<std::optional<common::Bytes>>> get(std::string_view key) override;
  platform::async::Task<common::Result<void>> put(std::string_view key, common::ByteView value) override;
  platform::async::Task<common::Result<platform::mls::StorageMap>> mls_entries() override;
  platform::async::Task<common::Result<void>> put_mls_entries(std::span<const crypto::MlsEntry> entries,
                                                              crypto::MlsEntriesWrite write) override;

 private:
  std::map<std::string, common::Bytes, std::less<>> entries_;
  platform::mls::StorageMap mls_;
};

// An identity from a fixed seed byte: the devices of one user share it.
crypto::Identity identity_of(std::uint8_t seed_byte);

// Keeps a test program off the session bus, so each store's key lives in the key file beside its
// database and a developer's own keyring is never written by a test. `program` names the
// program's stand-in runtime folder.
void hide_session_bus(std::string_view program);

// The value of a step a test cannot go on without; its failure ends the test with `what`.
template <class T>
T must(common::Result<T> result, std::string_view what) {
  if (!result) throw std::runtime_error(std::string(what) + ": " + result.error().text());
  return std::move(*result);
}
inline void must(common::Result<void> result, std::string_view what) {
  if (!result) throw std::runtime_error(std::string(what) + ": " + result.error().text());
}

// Records the diagnostic lines written while it lives, in place of the sink installed before.
class RecordedDiagnostics {
 public:
  RecordedDiagnostics();
  ~RecordedDiagnostics();
  RecordedDiagnostics(const RecordedDiagnostics&) = delete;
  RecordedDiagnostics& operator=(const RecordedDiagnostics&) = delete;

  // The lines so far, each followed by a line end.
  std::string text() const;

 private:
  class Recorder;
  std::shared_ptr<Recorder> recorder_;
  std::shared_ptr<common::DiagnosticSink> replaced_;
};

}  // namespace tirna::core::testing
