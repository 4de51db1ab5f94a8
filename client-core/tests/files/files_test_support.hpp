#pragma once
// Shared by the transfer tests: a runtime, a test node, real signed-in sessions with their own
// profile folders, files of known content, a clock that records the back-off waits instead of
// sleeping, and readings of what the node was asked.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_test_support.hpp"
#include "tirna/common/bytes.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/files/download.hpp"
#include "tirna/core/files/retry.hpp"
#include "tirna/core/files/transfers.hpp"
#include "tirna/core/files/upload.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/async/runtime.hpp"
#include "tirna/testnode/test_node.hpp"

namespace tirna::core::testing {

inline constexpr std::uint64_t MiB = 1'048'576;

// `size` bytes of a fixed pseudo-random sequence starting at byte `offset` of it.
common::Bytes pattern_bytes(std::uint64_t offset, std::uint64_t size);
// SHA-256 of a file's contents, in hexadecimal.
std::string sha256_of(const std::filesystem::path& file);

// One range request the node received: its first and last byte.
struct SeenRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t bytes() const { return last - first + 1; }
  friend bool operator==(const SeenRange&, const SeenRange&) = default;
};

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // Runs `task` on the runtime and waits for its result.
  template <class T>
  T run(platform::async::Task<T> task) {
    return runtime_.block_on(std::move(task));
  }

  // finish_connect on the test node with a new store in the profile folder `profile`.
  std::shared_ptr<Session> sign_in(std::string_view profile, std::string username, std::uint8_t seed);
  // A new conversation of `owner` with `members`.
  common::Uuid new_conversation(Session& owner, const std::vector<std::string>& members = {});

  // A file of pattern_bytes(0, size) in the fixture's folder.
  std::filesystem::path write_file(std::string_view name, std::uint64_t size);

  // The waits asked of the clock, in whole seconds; `on_wait` runs at each.
  BlobWait fake_clock();
  common::Result<FileRef> upload(const std::filesystem::path& file,
                                 std::shared_ptr<TransferProgress> transfer = std::make_shared<TransferProgress>());
  common::Result<std::filesystem::path> fetch(const FileRef& file, Session* session = nullptr);

  // Indices of the part uploads the node received, in order.
  std::vector<std::uint64_t> part_uploads() const;
  std::vector<SeenRange> ranges_asked(const common::Uuid& blob) const;
  std::size_t count(std::string_view method, std::string_view path) const;
  // The blob id of the last part upload the node received.
  std::optional<common::Uuid> blob_being_sent() const;

  platform::async::Runtime runtime_{4};
  testnode::TestNode node_;
  TempFolder folder_;
  std::shared_ptr<Session> ann_;
  common::Uuid conversation_;
  std::vector<std::int64_t> waits_;
  std::function<void()> on_wait_;
};

}  // namespace tirna::core::testing
