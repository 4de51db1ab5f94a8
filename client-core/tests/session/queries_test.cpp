// The session's queries on the test node: the history offer and transfer requests, the typed
// secret, avatars through their cache, blocks while the node is away, notification levels, call
// media keys and key-package upload.

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <nlohmann/json.hpp>

#include "session_test_support.hpp"
#include "tirna/common/hex.hpp"
#include "tirna/core/net/base64.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/core/net/password_identity.hpp"
#include "tirna/core/requests/account.hpp"
#include "tirna/core/requests/conversations.hpp"
#include "tirna/core/requests/history_transfer.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/avatars.hpp"
#include "tirna/core/session/call_media_key.hpp"
#include "tirna/core/session/devices.hpp"
#include "tirna/core/session/key_package_upload.hpp"
#include "tirna/core/session/notification_levels.hpp"
#include "tirna/core/session/people.hpp"
#include "tirna/crypto/history_transfer.hpp"
#include "tirna/crypto/mls/messages.hpp"

namespace tirna::core::session_tests {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::count_requests;
using testing::message;
using testing::kSessionConversation;
using testing::kBob;
namespace mls = crypto::mls;


// Two kinds of session are used here: `signed_in` gives a device that has gone through login, for
// tests that rely on accounts and devices at the node, while `make_session` serves tests whose
// replies are set by hand.
class Queries : public testing::SessionTest {
 protected:
  // GoogleTest's `ASSERT_*` macros need a function returning void, so a failed login is recorded
  // with `EXPECT_TRUE` and handed back as a null pointer.
  std::shared_ptr<Session> signed_in(std::string_view profile, const crypto::Identity& identity,
                                     std::string name = "ann") {
    auto session = sign_in(profile, std::move(name), identity);
    EXPECT_TRUE(session) << session.error().text();
    return session ? *session : nullptr;
  }
  // A history request of `session`'s device, signed by `signer`.
  void ask_for_history(Session& session, const crypto::Identity& signer) {
    // The signer is separate from the session so that a test can post a request signed by a key
    // that is not the account's. The signature covers the username, the device id and the fresh
    // public key.
    auto keys = crypto::history_transfer::new_transfer_keys();
    ASSERT_TRUE(keys);
    const auto signature = crypto::sign_history_request(signer, common::as_bytes(session.username()),
                                                        session.device_id(), keys->public_key);
    auto posted = run(authed_request(session, [&](const NodeApi& api, std::string_view token) {
      return post_history_transfer(api, token, session.device_id(), keys->public_key, signature);
    }));
    ASSERT_TRUE(posted) << posted.error().text();
    // The code depends only on the public key, so the asking device and the device that lists the
    // request can each compute it and must agree.
    codes_[*posted] = crypto::history_code(keys->public_key);
  }
  // Expected codes by the request id the node returned.
  std::map<common::Uuid, std::string> codes_;
};

// The offer is a stored value under `history_offer`: empty means withdrawn, any other bytes mean
// it stands. Its answer also depends on a saved request of the device's own and on the node's
// device list.
TEST_F(Queries, TheHistoryOfferStandsWhileAnotherUsableDeviceExists) {
  auto first = signed_in("first", testing::identity_of(1));
  // The only device: the offer is withdrawn for good, and then costs no request.
  EXPECT_EQ(run(check_history_offer(*first)), false);
  // The two stars open the result and then the optional: the key exists and holds an empty value,
  // which is what spares the next call its request.
  EXPECT_EQ(**run(first->store().kv_get("history_offer")), common::Bytes{});
  const auto listed = count_requests(node_, "/v1/devices");
  EXPECT_EQ(run(check_history_offer(*first)), false);
  EXPECT_EQ(count_requests(node_, "/v1/devices"), listed);

  auto second = signed_in("second", testing::identity_of(1));
  // Now `first` is the other device of the same account, so there is somebody to ask for history.
  EXPECT_EQ(run(check_history_offer(*second)), true);
  // Any non-empty value sets the offer.
  ASSERT_TRUE(run(second->store().kv_put("history_offer", common::Bytes{0x00})));
  EXPECT_EQ(run(check_history_offer(*second)), true);

  // While the device waits for its own request, it is not offered again, and the node is not asked.
  const std::string saved = R"({"id":"eeeeeeee-0000-4000-8000-00000000000e","private":[1,2,3],"code":"012345"})";
  ASSERT_TRUE(run(second->store().kv_put("history_transfer_request", common::as_bytes(saved))));
  const auto before = count_requests(node_, "/v1/devices");
  EXPECT_EQ(run(check_history_offer(*second)), false);
  EXPECT_EQ(count_requests(node_, "/v1/devices"), before);
  // The saved JSON record is read back field by field: the number array becomes the private key's
  // bytes.
  auto pending = run(pending_history_transfer_request(*second));
  ASSERT_TRUE(pending && *pending);
  EXPECT_EQ((*pending)->code, "012345");
  EXPECT_EQ((*pending)->private_key, common::SecretBytes({1, 2, 3}));

  ASSERT_TRUE(run(second->store().kv_put("history_transfer_request", common::as_bytes("{broken"))));
  // This checks the result itself, not the answer in it: an unreadable saved request is an error.
  // A plain "no offer" is compared with `false`, as in the lines above.
  EXPECT_FALSE(run(check_history_offer(*second)));

  // The other device disconnected: nothing is offered any more.
  ASSERT_TRUE(run(second->store().kv_put("history_transfer_request", {})));
  // The empty value just written clears the broken record, so the check gets as far as the device
  // list again. `first` then removes itself with its own token, which leaves `second` alone on the
  // account.
  ASSERT_TRUE(run(authed_request(*first, [&](const NodeApi& api, std::string_view token) {
    return delete_device(api, token, first->device_id());
  })));
  EXPECT_EQ(run(check_history_offer(*second)), false);
}

// Of three requests `older` sees one. The one signed by identity 2 fails against the account's key
// and is skipped with a log line; `older`'s own request is left out without one.
TEST_F(Queries, HistoryRequestsAreListedOnlyWhenTheAccountSignedThem) {
  auto older = signed_in("older", testing::identity_of(1));
  auto newer = signed_in("newer", testing::identity_of(1));
  ask_for_history(*newer, testing::identity_of(1));
  ask_for_history(*newer, testing::identity_of(2));
  ask_for_history(*older, testing::identity_of(1));

  // Recording starts after the requests are posted, so the log holds what the listing writes.
  testing::RecordedDiagnostics recorded;
  auto pending = run(pending_history_transfers(*older));
  const std::string log = recorded.text();
  ASSERT_TRUE(pending) << pending.error().text();
  ASSERT_EQ(pending->size(), 1u);
  // An id that was never posted would look up an empty string here and fail the comparison.
  EXPECT_EQ((*pending)[0].code, codes_[(*pending)[0].id]);
  EXPECT_EQ((*pending)[0].device_name, default_device_name());
  std::size_t lines = 0;
  // The first search wants a request line, the later ones any `[history]` line, so an extra
  // message of another kind would also upset the count of one.
  for (std::size_t at = log.find("[history] запрос "); at != std::string::npos; at = log.find("[history]", at + 1)) {
    ++lines;
    EXPECT_NE(log.find("с неверной подписью — пропущен", at), std::string::npos) << log;
  }
  EXPECT_EQ(lines, 1u) << log;
}

// The secret is right when it leads to the session's own identity, either as a recovery phrase or
// as the password the identity was derived from.
TEST_F(Queries, TheTypedSecretIsCheckedAsThePhraseOrThePassword) {
  const std::string password = "correct horse battery";
  // Bob signs in with the identity that this password gives for his name on this node, so checking
  // the password later has to arrive at the same key.
  auto derived = run(password_identity(NodeApi(node_.address()), "bob", password));
  ASSERT_TRUE(derived) << derived.error().text();
  auto bob = signed_in("bob", *derived, "bob");
  EXPECT_TRUE(run(verify_current_secret(*bob, password)));
  // A wrong password, a near miss and an empty text all end in the same message.
  for (const std::string wrong : {"x", "correct horse battery!", ""}) {
    auto refused = run(verify_current_secret(*bob, wrong));
    ASSERT_FALSE(refused) << wrong;
    EXPECT_EQ(refused.error().text(), message("core-verify-current-secret-1"));
  }

  auto ann = signed_in("ann", testing::identity_of(1));
  const auto phrase = crypto::identity::to_mnemonic(testing::identity_of(1));
  ASSERT_TRUE(phrase);
  const auto exchanges = count_requests(node_, "/v1/identity/oprf");
  EXPECT_TRUE(run(verify_current_secret(*ann, *phrase)));
  // A phrase contains the identity, so it is checked without the password exchange with the node.
  EXPECT_EQ(count_requests(node_, "/v1/identity/oprf"), exchanges);
  // This phrase is well formed but belongs to another identity; being readable is not enough.
  EXPECT_FALSE(run(verify_current_secret(*ann, *crypto::identity::to_mnemonic(testing::identity_of(2)))));
}

// Covers the life of a cache slot: one request shared by callers, expiry, a failed refresh,
// forgetting, and a remembered absence.
TEST_F(Queries, AnAvatarIsFetchedOnceForConcurrentCallersAndKeptFiveMinutes) {
  auto ann = make_session("ann");
  const std::string path = "/v1/avatars/users/" + kBob.to_string();
  // The delayed answer keeps the first request in flight long enough for the second caller to
  // arrive. Without it the second would probably find a finished entry and sharing would go
  // untested.
  node_.set_reply(path, {.body = json({{"image_b64", to_b64(common::as_bytes("png-1"))}}).dump(), .head_delay = 200ms});
  auto first = std::async([&] { return run(fetch_avatar(*ann, AvatarOwner::user, kBob)); });
  auto second = std::async([&] { return run(fetch_avatar(*ann, AvatarOwner::user, kBob)); });
  EXPECT_EQ(*first.get(), common::Bytes(common::as_bytes("png-1").begin(), common::as_bytes("png-1").end()));
  // The third call is answered from the slot, which is why the count below is still one.
  EXPECT_EQ(*second.get(), *run(fetch_avatar(*ann, AvatarOwner::user, kBob)));
  EXPECT_EQ(count_requests(node_, path), 1u);

  // Aged by hand: 299 s is still fresh, 300 s is not.
  auto age = [&](std::chrono::seconds by) {
    // The fetch time is moved back instead of waiting five minutes. `at` throws if the slot does
    // not exist, so an avatar must have been fetched before it can be aged.
    ann->avatars().with([&](auto& slots) {
      slots.at({AvatarOwner::user, kBob})->entry->fetched_at = std::chrono::steady_clock::now() - by;
    });
  };
  // A little real time passes between ageing and the check, and 299 s leaves almost a second for
  // it. An entry is fresh only below 300 s.
  age(299s);
  EXPECT_TRUE(run(fetch_avatar(*ann, AvatarOwner::user, kBob)));
  EXPECT_EQ(count_requests(node_, path), 1u);

  // A failed refresh returns the failure and keeps the earlier image for later.
  age(300s);
  node_.set_reply(path, {.status = 500, .body = "down"});
  EXPECT_FALSE(run(fetch_avatar(*ann, AvatarOwner::user, kBob)));
  // The expired entry caused exactly one more request, and its error was returned rather than the
  // old image.
  EXPECT_EQ(count_requests(node_, path), 2u);
  EXPECT_TRUE(ann->avatars().with([&](auto& slots) { return slots.at({AvatarOwner::user, kBob})->entry->image; }));

  // Forgotten: the next call asks; an owner without an avatar is kept as such.
  node_.set_reply(path, {.status = 404, .body = R"({"code":"not_found"})"});
  forget_avatar(*ann, AvatarOwner::user, kBob);
  EXPECT_EQ(*run(fetch_avatar(*ann, AvatarOwner::user, kBob)), std::nullopt);
  EXPECT_EQ(*run(fetch_avatar(*ann, AvatarOwner::user, kBob)), std::nullopt);
  // Two calls added one request, from 2 to 3: the 404 became an entry without an image, and the
  // second call was answered from it.
  EXPECT_EQ(count_requests(node_, path), 3u);
  // A server of the same id is another owner.
  node_.set_reply("/v1/avatars/servers/" + kBob.to_string(), {.body = R"({"image_b64":"AQ=="})"});
  // `AQ==` is base64 for the single byte 1. The owner's kind is part of both the slot's key and
  // the request path, so the user's missing avatar does not answer for the server.
  EXPECT_EQ(*run(fetch_avatar(*ann, AvatarOwner::server, kBob)), common::Bytes{1});
}

// Keeps apart a block list that was never fetched, one that was fetched and is empty, and one
// whose refresh failed. Only the first makes readers ask the node.
TEST_F(Queries, BlockedUsersStayHiddenWhileTheBlockListCannotBeFetched) {
  auto ann = make_session("ann");
  const std::string own = ann->user_id().to_string();
  const std::string conversation = kSessionConversation.to_string();
  // The third sender is not a UUID, and history leaves that message out whoever is blocked.
  for (const auto& [id, sender] : std::vector<std::pair<std::int64_t, std::string>>{
           {1, own}, {2, kBob.to_string()}, {3, "not-a-uuid"}}) {
    ASSERT_TRUE(run(ann->store().insert_message(conversation, {id, sender, "m" + std::to_string(id), std::nullopt})));
  }

  // Never fetched and unreachable: an empty set, a line, and the next call asks again.
  node_.set_reply("/v1/blocks", {.status = 500, .body = "down"});
  testing::RecordedDiagnostics recorded;
  EXPECT_TRUE(run(blocked_user_ids(*ann)).empty());
  // Three messages are stored; the malformed sender's is dropped and Bob's still shows, since no
  // list is known yet.
  EXPECT_EQ(run(load_history(*ann, kSessionConversation)).value().size(), 2u);
  const std::string log = recorded.text();
  EXPECT_NE(log.find("[blocks] не смог получить список заблокированных: "), std::string::npos) << log;
  // One request from `blocked_user_ids` and one from `load_history`: the failure was not
  // remembered as an empty list.
  EXPECT_EQ(count_requests(node_, "/v1/blocks"), 2u);

  // Once fetched, the list answers without a request and survives a failing refresh.
  const std::string blocks = json::array({{{"user_id", kBob.to_string()}, {"username", "bob"}},
                                          {{"user_id", own}, {"username", "ann"}}})
                                 .dump();
  node_.set_reply("/v1/blocks", {.body = blocks});
  // `blocked_users` asks the node each time here and stores what it gets; `blocked_user_ids` and
  // `load_history` then use the stored list.
  ASSERT_TRUE(run(blocked_users(*ann)));
  node_.set_reply("/v1/blocks", {.status = 500, .body = "down"});
  EXPECT_FALSE(run(blocked_users(*ann)));
  const auto asked = count_requests(node_, "/v1/blocks");
  EXPECT_EQ(run(blocked_user_ids(*ann)), (std::unordered_set<common::Uuid>{kBob, ann->user_id()}));
  const auto history = run(load_history(*ann, kSessionConversation));
  ASSERT_TRUE(history);
  // Bob's message is hidden, but Ann's own stays although her id is in the list too.
  EXPECT_EQ(*history, (std::vector<DecryptedMessage>{{ann->user_id(), 1, "m1"}}));
  EXPECT_EQ(count_requests(node_, "/v1/blocks"), asked);

  // An empty list is a list: nobody is hidden and the node is not asked again.
  node_.set_reply("/v1/blocks", {.body = "[]"});
  ASSERT_TRUE(run(blocked_users(*ann)));
  EXPECT_EQ(run(load_history(*ann, kSessionConversation)).value().size(), 2u);
  // The one extra request is that of `blocked_users`; the history read after it found the stored
  // empty list.
  EXPECT_EQ(count_requests(node_, "/v1/blocks"), asked + 1);
}

// Rows are applied in order, so for a repeated conversation "none" replaces "all". A level the
// client does not know is passed on as text instead of failing the whole list.
TEST_F(Queries, NotificationLevelsKeepTheLaterRowOfAConversation) {
  auto ann = make_session("ann");
  const std::string other = "cccccccc-0000-4000-8000-0000000000c2";
  node_.set_reply("/v1/notification_levels",
                  {.body = json::array({{{"conversation_id", kSessionConversation.to_string()}, {"level", "all"}},
                                        {{"conversation_id", other}, {"level", "odd level"}},
                                        {{"conversation_id", kSessionConversation.to_string()}, {"level", "none"}}})
                               .dump()});
  auto levels = run(notification_levels(*ann));
  ASSERT_TRUE(levels) << levels.error().text();
  EXPECT_EQ(*levels, (std::unordered_map<common::Uuid, std::string>{{kSessionConversation, "none"},
                                                                    {*common::Uuid::parse(other), "odd level"}}));
}

// The answer has three outcomes: no key when the conversation's calls are not encrypted, an error
// when they are but this device has no group, and otherwise a key bound to the group's current
// epoch.
TEST_F(Queries, ACallMediaKeyFollowsTheGroupsEpoch) {
  auto ann = make_session("ann");
  const std::string path = "/v1/conversations/" + kSessionConversation.to_string() + "/voice_encrypted";
  node_.set_reply(path, {.body = R"({"voiceEncrypted":false})"});
  // Success without a key, which differs from the error below.
  EXPECT_EQ(*run(call_media_key(*ann, kSessionConversation)), std::nullopt);

  node_.set_reply(path, {.body = R"({"voiceEncrypted":true})"});
  auto missing = run(call_media_key(*ann, kSessionConversation));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(),
            message("crypto-mls-load-group-2", {{"hex_encode", common::to_hex(kSessionConversation.octets())}}));

  auto bob = make_peer("bob");
  make_group(*ann, *bob, kSessionConversation);
  auto first = run(call_media_key(*ann, kSessionConversation));
  auto again = run(call_media_key(*ann, kSessionConversation));
  ASSERT_TRUE(first && *first && again && *again);
  EXPECT_EQ((*first)->key.size(), 16u);
  // Within one epoch repeated calls must agree, or participants could not decrypt each other.
  EXPECT_EQ((*first)->key, (*again)->key);

  // Bob adds a device; once Ann merges the commit the key is the next epoch's.
  auto group = mls::load_group(bob->mls, kSessionConversation.octets());
  auto bob2 = make_peer("bob");
  // A second client named `bob` supplies the key package, and the commit that adds it starts a new
  // epoch for those who merge it.
  auto commit = mls::add_members_to_group(bob->mls, *group, {*mls::key_package(bob2->mls)});
  ASSERT_TRUE(commit);
  {
    // The lock lives in this block only. `call_media_key` takes the same mutex, so holding it past
    // the block would leave the call below waiting.
    auto held = run(ann->lock_mls());
    auto& client = ann->mls(*held);
    auto own = mls::load_group(client, kSessionConversation.octets());
    // Processing only stages the commit; Ann's group moves to the next epoch when it is merged.
    auto incoming = mls::process_incoming(client, *own, commit->commit);
    auto& staged = std::get<mls::IncomingMessage::Commit>(incoming->content).staged;
    EXPECT_TRUE(mls::merge_commit(client, *own, std::move(staged)));
  }
  auto next = run(call_media_key(*ann, kSessionConversation));
  ASSERT_TRUE(next && *next);
  EXPECT_EQ((*next)->epoch, (*first)->epoch + 1);
  EXPECT_NE((*next)->key, (*first)->key);
}

// Each upload publishes with one request, so three uploads make three.
TEST_F(Queries, AKeyPackageIsSavedBeforeItIsPublished) {
  auto ann = signed_in("ann", testing::identity_of(1));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(run(upload_key_packages(*ann)));
  EXPECT_EQ(count_requests(node_, "/v1/key_packages"), 3u);
  const auto body = json::parse(node_.last_request("/v1/key_packages")->body);
  EXPECT_EQ(body["device_id"], ann->device_id().to_string());

  // A refused publication finds the new key package's private keys saved already.
  const auto before = *run(ann->store().mls_entries());
  // The refusal hits the publication itself, which lets the store be compared around an upload
  // that never reached the node's list.
  node_.add_fault("/v1/key_packages", testnode::Fault::refuse(500, "down"));
  auto refused = run(upload_key_packages(*ann));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(is_http_status(refused.error(), 500));
  // The order matters: if publishing came first and saving then failed, others could claim a
  // package whose private keys this device does not have.
  EXPECT_NE(*run(ann->store().mls_entries()), before);

  // The published packages are this device's: another account claims one and can use it.
  auto bob = signed_in("bob", testing::identity_of(2), "bob");
  auto claimed = run(authed_request(*bob, [](const NodeApi& api, std::string_view token) {
    return post_key_packages_claim_all(api, token, "ann");
  }));
  // Ann has published several packages but has one device, and the claim returns a single package
  // for it.
  ASSERT_TRUE(claimed && claimed->size() == 1) << (claimed ? "" : claimed.error().text());
  // Decoding goes through Bob's MLS client, which is reached with the held lock.
  auto held = run(bob->lock_mls());
  ASSERT_TRUE(held);
  EXPECT_TRUE(mls::decode_key_package(bob->mls(*held), (*claimed)[0].key_package));
}

// Both operations touch the MLS state, so neither may run while another holder has the mutex.
TEST_F(Queries, KeyPackagesAndCallKeysWaitForTheMlsMutex) {
  auto ann = signed_in("ann", testing::identity_of(1));
  const std::string voice = "/v1/conversations/" + kSessionConversation.to_string() + "/voice_encrypted";
  // Calls are marked encrypted so that `call_media_key` goes on to the group instead of returning
  // early without a key.
  node_.set_reply(voice, {.body = R"({"voiceEncrypted":true})"});
  auto held = run(ann->lock_mls());
  ASSERT_TRUE(held);
  auto upload = std::async([&] { return run(upload_key_packages(*ann)); });
  auto key = std::async([&] { return run(call_media_key(*ann, kSessionConversation)); });
  // Gives both threads time to reach the mutex. The timeouts below then mean started but
  // unfinished, since a deferred call would report a different status.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(upload.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(key.wait_for(0s), std::future_status::timeout);
  // Nothing has been published either: the upload takes the mutex before it sends its request.
  EXPECT_EQ(count_requests(node_, "/v1/key_packages"), 0u);
  { auto released = std::move(*held); }
  // The lock was moved into a block that has closed, and its destruction there freed the mutex.
  // While it was held, this `get` would have had nothing to return.
  EXPECT_TRUE(upload.get());
  EXPECT_FALSE(key.get());  // no group: the key was looked for once the mutex was free
  EXPECT_EQ(count_requests(node_, "/v1/key_packages"), 1u);
}

}  // namespace
}  // namespace tirna::core::session_tests
