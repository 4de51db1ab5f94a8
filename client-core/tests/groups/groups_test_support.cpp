/*
 * Signs test devices in and out of the test node and passes messages between them, waiting on the
 * fixture's runtime for each asynchronous call. connect fills a Device's session, which the other
 * helpers dereference, so it has to come first. restart ends that session and connects again from
 * the same profile folder, so what survives is what the store kept. Failures are reported as test
 * failures, not returned.
 */
#include "groups_test_support.hpp"

#include <stdlib.h>

#include <array>
#include <stdexcept>

#include "tirna/core/session/fetching.hpp"
#include "tirna/core/session/finish_connect.hpp"
#include "tirna/core/session/key_package_upload.hpp"
#include "tirna/core/session/sending.hpp"
#include "tirna/core/store/store.hpp"

namespace tirna::core::testing {

void GroupsTest::SetUp() { ASSERT_TRUE(i18n::set_language("en")); }

void GroupsTest::connect(Device& device, int key_packages) {
  // The folder follows the profile, not the username, so two devices of one user, such as "bob"
  // and "bob-laptop", keep separate stores.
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
  // A failed assertion leaves only this helper, not the calling test; device.session then keeps
  // its former value.
  ASSERT_TRUE(session) << session.error().text();
  device.session = *session;
  for (int i = 0; i < key_packages; ++i) ASSERT_TRUE(run(upload_key_packages(*device.session)));
}

void GroupsTest::restart(Device& device) {
  run(device.session->end());
  // Let go before connect opens the same store file again.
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

}  // namespace tirna::core::testing
