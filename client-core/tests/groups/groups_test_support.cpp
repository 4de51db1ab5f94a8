#include "groups_test_support.hpp"

#include <stdlib.h>

#include <array>
#include <stdexcept>

#include "tirna/core/session/finish_connect.hpp"
#include "tirna/core/session/fetching.hpp"
#include "tirna/core/session/levels_and_keys.hpp"
#include "tirna/core/session/sending.hpp"
#include "tirna/core/store/store.hpp"

namespace tirna::core::testing {
namespace {

// No test reaches a session bus: the store key then lives in the key file beside each database,
// and a developer's own keyring is never written by a test.
[[maybe_unused]] const bool kSessionBusHidden = [] {
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::unsetenv("DISPLAY");
  ::setenv("XDG_RUNTIME_DIR", "/nonexistent/tirna-groups-tests", 1);
  return true;
}();

}  // namespace

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tirna-groups-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

crypto::Identity identity_of(std::uint8_t seed_byte) {
  std::array<std::uint8_t, 32> seed{};
  seed.fill(seed_byte);
  return crypto::Identity::from_seed(seed);
}

void GroupsTest::SetUp() { ASSERT_TRUE(i18n::set_language("en")); }

void GroupsTest::connect(Device& device, int key_packages) {
  const auto folder = folder_.path() / device.profile;
  std::filesystem::create_directories(folder);
  auto store = run(Store::open(folder / kStoreFileName));
  ASSERT_TRUE(store) << store.error().text();
  auto session = run(finish_connect({.node_address = node_.address(),
                                     .profile_folder = folder,
                                     .username = device.username,
                                     .identity = identity_of(device.seed),
                                     .store = std::move(*store),
                                     .invite = std::nullopt,
                                     .secret_entered = true}));
  ASSERT_TRUE(session) << session.error().text();
  device.session = *session;
  for (int i = 0; i < key_packages; ++i) ASSERT_TRUE(run(upload_key_packages(*device.session)));
}

void GroupsTest::restart(Device& device) {
  run(device.session->end());
  device.session.reset();
  connect(device, 0);
}

std::vector<std::string> GroupsTest::fetch_texts(Device& device, const common::Uuid& conversation) {
  auto fetched = run(fetch_new_messages(*device.session, conversation));
  EXPECT_TRUE(fetched) << device.profile << ": " << fetched.error().text();
  std::vector<std::string> texts;
  if (fetched) {
    for (const auto& m : *fetched) texts.push_back(m.text);
  }
  return texts;
}

void GroupsTest::send(Device& device, const common::Uuid& conversation, std::string_view text) {
  auto sent = run(send_message(*device.session, conversation, text));
  ASSERT_TRUE(sent) << device.profile << ": " << sent.error().text();
}

std::vector<std::pair<std::string, std::string>> GroupsTest::rows_of(Device& device) {
  auto rows = run(device.session->store().list_conversations());
  EXPECT_TRUE(rows);
  std::vector<std::pair<std::string, std::string>> out;
  if (rows) {
    for (auto& row : *rows) out.emplace_back(row.id, row.peer_username);
  }
  return out;
}

std::size_t count_requests(const testnode::TestNode& node, std::string_view path, std::string_view method) {
  std::size_t n = 0;
  for (const auto& seen : node.requests()) {
    if (seen.target.substr(0, seen.target.find('?')) == path && (method.empty() || seen.method == method)) ++n;
  }
  return n;
}

}  // namespace tirna::core::testing
