#pragma once
// Shared by the store tests: a temporary profile folder, a runtime to run the store on, direct
// SQLite access to look into (and tamper with) the database file, and child processes of this
// test program (child_process.hpp).

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "child_process.hpp"
#include "core_test_support.hpp"
#include "raw_database.hpp"
#include "tirna/common/bytes.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/store/store.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/async/runtime.hpp"

namespace tirna::core::testing {

// The conversation and the users the store tests write rows for, as ids and as the text stored.
constexpr std::string_view kConversationId = "8f14e45f-ceea-467f-a0e6-1c2d5b0a9a11";
constexpr std::string_view kSenderId = "c9f0f895-fb98-4b91-a86c-2d3e8c0f1a22";
inline const common::Uuid kStoredConversation = *common::Uuid::parse(kConversationId);
inline const common::Uuid kFriend = *common::Uuid::parse("33333333-3333-4333-8333-333333333333");

// The bytes of a file.
common::Bytes file_bytes(const std::filesystem::path& file);
bool contains(common::ByteView haystack, common::ByteView needle);

// A runtime with the store opened on a fresh profile folder.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // Runs `task` on the runtime and waits for its result.
  template <class T>
  T run(platform::async::Task<T> task) {
    return runtime_.block_on(std::move(task));
  }

  // Opens the store file of the profile folder; fails the test when it does not open.
  Store open_store(StoreLimits limits = {});
  std::filesystem::path store_file() const { return folder_.path() / kStoreFileName; }

  TempFolder folder_;
  platform::async::Runtime runtime_{4};
};

}  // namespace tirna::core::testing
