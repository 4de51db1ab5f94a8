#pragma once
// Shared by the group tests: a runtime, the test node, profile folders with real stores, and
// users' devices signed in through the public session API.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/crypto/identity.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/async/runtime.hpp"
#include "tirna/testnode/test_node.hpp"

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

// An identity from a fixed seed byte: the devices of one user share it.
crypto::Identity identity_of(std::uint8_t seed_byte);

// One device of a user: its own profile folder, and its session while it is signed in.
struct Device {
  std::string profile;
  std::string username;
  std::uint8_t seed = 0;
  std::shared_ptr<Session> session = {};
};

class GroupsTest : public ::testing::Test {
 protected:
  void SetUp() override;

  template <class T>
  T run(platform::async::Task<T> task) {
    auto wrapped = [](platform::async::Task<T> inner) -> platform::async::Task<std::optional<T>> {
      co_return co_await std::move(inner);
    };
    return *runtime_.block_on(wrapped(std::move(task)));
  }
  void run(platform::async::Task<void> task) { runtime_.block_on(std::move(task)); }

  // Signs the device in (registering the account and the device when new) and publishes
  // `key_packages` key packages.
  void connect(Device& device, int key_packages = 2);
  // Ends the device's session and signs in again from its profile folder.
  void restart(Device& device);

  // The device's new messages in `conversation`, as texts; fails the test when the fetch fails.
  std::vector<std::string> fetch_texts(Device& device, const common::Uuid& conversation);
  void send(Device& device, const common::Uuid& conversation, std::string_view text);
  // The device's local conversation rows as (id, title).
  std::vector<std::pair<std::string, std::string>> rows_of(Device& device);

  platform::async::Runtime runtime_{4};
  testnode::TestNode node_;
  TempFolder folder_;
};

// The requests to `path` (the target without its query), and those of one method.
std::size_t count_requests(const testnode::TestNode& node, std::string_view path, std::string_view method = {});

}  // namespace tirna::core::testing
