#pragma once
// Two signed-in backends in one conversation on a test node of their own, and what the file tests
// read back: the events of a sent file, the files registry, the files folders.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "backend_test_support.hpp"
#include "tirna/backend/files_registry.hpp"
#include "tirna/common/bytes.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/core/wire/file_ref.hpp"
#include "tirna/platform/async/runtime.hpp"
#include "tirna/testnode/test_node.hpp"

namespace tirna::backend::testing {

inline constexpr std::uint64_t MiB = 1'048'576;

// What the sender's window was told of one sent file.
struct SentFileEvents {
  std::int64_t message_id = 0;
  core::FileRef file;
};

class FilesTest : public ::testing::Test {
 protected:
  // Ann and Bob register, each in a profile folder of their own; Ann starts a conversation with
  // Bob (through client-core, on her profile, between two runs of her backend).
  void SetUp() override;

  // A session of client-core on the profile folder `name` (whose backend has ended), signed in
  // with its stored key.
  std::shared_ptr<core::Session> core_session(const std::string& name);

  // A file of `size` bytes of a fixed sequence in the fixture's folder.
  std::filesystem::path write_file(std::string_view name, std::uint64_t size) const;
  std::filesystem::path write_file(std::string_view name, const common::Bytes& content) const;

  // Waits for the Messages and MessageSender events of `count` sent files on `window`, in any
  // order between the sends; fails on an error event.
  std::vector<SentFileEvents> sent_files(RecordingWindow& window, std::size_t count) const;

  // Downloads `file` on Bob's backend and returns the path of his copy.
  std::filesystem::path downloaded_by_bob(const core::FileRef& file);

  FilesRegistry& files_of(const RecordingWindow& window) const { return *window.handle().files(); }
  std::filesystem::path files_dir(std::string_view profile) const { return folder_.path() / profile / "files"; }

  testnode::TestNode node_;
  TempFolder folder_;
  platform::async::Runtime runtime_{2};
  std::unique_ptr<RecordingWindow> ann_;
  std::unique_ptr<RecordingWindow> bob_;
  common::Uuid ann_id_;
  common::Uuid bob_id_;
  common::Uuid conversation_;
};

common::Bytes read_file(const std::filesystem::path& file);
std::filesystem::perms mode_of(const std::filesystem::path& path);

}  // namespace tirna::backend::testing
