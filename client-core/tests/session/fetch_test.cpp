// Fetching new messages, with the node's replies canned around real MLS messages of a peer device:
// decryption, history and last-seen, the sender check, the device check of commits (stopping
// when a device cannot be checked), a failed save that must not lose messages, and this device's
// own posts, which never reach the MLS layer.

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "mls_calls.hpp"
#include "session_test_support.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/core/net/base64.hpp"
#include "tirna/core/session/fetching.hpp"
#include "tirna/core/session/members.hpp"
#include "tirna/core/session/people.hpp"
#include "tirna/core/session/pinned_names.hpp"
#include "tirna/core/session/sending.hpp"
#include "tirna/crypto/device_cert.hpp"
#include "tirna/crypto/mls/messages.hpp"
#include "hostile_member.hpp"
#include "tirna/platform/async/time.hpp"

namespace tirna::core::session_tests {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::count_requests;
using testing::message;
using testing::kSessionConversation;
using testing::kBob;
using testing::kCarol;
namespace mls = crypto::mls;

const common::Uuid kAnn = *common::Uuid::parse("aaaaaaaa-0000-4000-8000-00000000000a");
const common::Uuid kBobDevice = *common::Uuid::parse("bbbbbbbb-0000-4000-8000-0000000000d1");
const common::Uuid kBobSecondDevice = *common::Uuid::parse("bbbbbbbb-0000-4000-8000-0000000000d2");

// One message as the node lists it.
struct Listed {
  std::int64_t id;
  common::Uuid sender;
  common::Bytes ciphertext;
  std::optional<std::string> created_at = std::nullopt;
};

class Fetch : public testing::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    start_conversation(kSessionConversation);
  }

  std::string path(std::string_view tail = "/messages") const {
    return "/v1/conversations/" + conversation_.to_string() + std::string(tail);
  }
  void list_members(const std::vector<std::pair<common::Uuid, std::string>>& members) {
    json list = json::array();
    for (const auto& [id, name] : members) {
      list.push_back({{"user_id", id.to_string()}, {"username", name}, {"role", "member"}, {"display_name", nullptr}});
    }
    node_.set_reply(path("/members"), {.body = list.dump()});
  }
  // The node answers the next fetch with `messages`.
  void serve(const std::vector<Listed>& messages) {
    json list = json::array();
    for (const auto& m : messages) {
      json entry = {{"id", m.id}, {"sender_user_id", m.sender.to_string()}, {"ciphertext", to_b64(m.ciphertext)}};
      entry["created_at"] = m.created_at ? json(*m.created_at) : json(nullptr);
      list.push_back(entry);
    }
    node_.set_reply(path(), {.body = list.dump(), .times = 1});
  }
  // An application message of `device` in the conversation's group.
  common::Bytes write(testing::PeerDevice& device, std::string_view text) {
    auto group = mls::load_group(device.mls, conversation_.octets());
    EXPECT_TRUE(group) << group.error().text();
    auto ciphertext = mls::encrypt_message(device.mls, *group, common::as_bytes(text));
    EXPECT_TRUE(ciphertext) << ciphertext.error().text();
    return *ciphertext;
  }
  // Bob's commit that adds `device` (which then joins from the Welcome).
  common::Bytes add_device(testing::PeerDevice& device) {
    auto group = mls::load_group(bob_->mls, conversation_.octets());
    auto package = mls::key_package(device.mls);
    auto commit = mls::add_members_to_group(bob_->mls, *group, {std::move(*package)});
    EXPECT_TRUE(commit) << commit.error().text();
    if (auto welcome = mls::decode_welcome(commit->welcome)) {
      EXPECT_TRUE(mls::join_group_from_welcome(device.mls, std::move(*welcome), commit->ratchet_tree));
    }
    return commit->commit;
  }
  // Bob's device list on the node, each device certified by `signer`.
  void list_bob_devices(const std::vector<std::pair<common::Uuid, const testing::PeerDevice*>>& devices,
                        const crypto::Identity& signer) {
    json list = json::array();
    for (const auto& [id, device] : devices) {
      const auto cert = crypto::sign_device_cert(signer, common::as_bytes("bob@testnode"), device->mls.signature_key);
      list.push_back(
          {{"id", id.to_string()}, {"signature_pubkey", to_b64(device->mls.signature_key)}, {"cert", to_b64(cert)}});
    }
    node_.set_reply("/v1/users/bob/devices", {.body = list.dump()});
  }
  void give_bob_identity_key() {
    node_.set_reply("/v1/identity/pubkey", {.body = json({{"identity_pubkey", to_b64(bob_identity_.public_key())}}).dump()});
  }
  void certify_bob_devices() {
    list_bob_devices({{kBobDevice, bob_.get()}, {kBobSecondDevice, bob2_.get()}}, bob_identity_);
    give_bob_identity_key();
  }

  common::Result<std::vector<DecryptedMessage>> fetch() { return run(fetch_new_messages(*ann_, conversation_)); }
  std::vector<DecryptedMessage> fetch_ok() {
    auto fetched = fetch();
    EXPECT_TRUE(fetched) << fetched.error().text();
    return fetched ? *fetched : std::vector<DecryptedMessage>{};
  }
  std::int64_t last_seen() { return *run(ann_->store().last_seen_message_id(conversation_.to_string())); }
  std::vector<DecryptedMessage> history() { return *run(load_history(ann_->store(), conversation_, kAnn, {})); }
  // A new conversation of Ann's device and Bob's first device, the one the helpers use from now on.
  void start_conversation(const common::Uuid& id) {
    conversation_ = id;
    make_group(*ann_, *bob_, id);
    list_members({{kAnn, "ann"}, {kBob, "bob"}, {kCarol, "carol"}});
  }
  std::string since_asked() const {
    const auto seen = node_.last_request(path());
    return seen ? seen->target.substr(seen->target.find('?')) : "";
  }
  std::filesystem::path store_file() const { return profile_path("ann") / kStoreFileName; }
  std::uint64_t ann_epoch() {
    auto held = run(ann_->lock_mls());
    EXPECT_TRUE(held);
    auto group = mls::load_group(ann_->mls(*held), conversation_.octets());
    EXPECT_TRUE(group) << group.error().text();
    return group ? group->epoch() : 0;
  }

  std::shared_ptr<Session> ann_ = make_session("ann");
  std::unique_ptr<testing::PeerDevice> bob_ = make_peer("bob");
  std::unique_ptr<testing::PeerDevice> bob2_ = make_peer("bob");
  crypto::Identity bob_identity_ = testing::identity_of(0x42);
  common::Uuid conversation_;
};

TEST_F(Fetch, MessagesAreDecryptedKeptInTheHistoryAndMoveLastSeenToTheLargestId) {
  const common::Bytes invalid_utf8 = {'o', 'k', 0xff, '!'};
  std::string broken(invalid_utf8.begin(), invalid_utf8.end());
  serve({{5, kBob, write(*bob_, "first"), "2026-01-02T03:04:05Z"},
         {7, kBob, write(*bob_, broken)},
         {6, kBob, write(*bob_, "late")}});
  const auto fetched = fetch_ok();
  EXPECT_EQ(since_asked(), "?since=0");
  const std::vector<DecryptedMessage> expected = {
      {kBob, 5, "first"}, {kBob, 7, "ok\xEF\xBF\xBD!"}, {kBob, 6, "late"}};
  EXPECT_EQ(fetched, expected);
  EXPECT_EQ(last_seen(), 7);
  EXPECT_EQ(history().size(), 3u);
  const auto times = *run(ann_->store().message_times(kSessionConversation.to_string()));
  ASSERT_EQ(times.size(), 1u);
  EXPECT_EQ(times[0].created_at, "2026-01-02T03:04:05Z");

  // A fetch that brought nothing writes nothing.
  serve({});
  const std::uint32_t writes = testing::write_transactions(store_file());
  EXPECT_TRUE(fetch_ok().empty());
  EXPECT_EQ(since_asked(), "?since=7");
  EXPECT_EQ(last_seen(), 7);
  EXPECT_EQ(testing::write_transactions(store_file()), writes);
}

// Own posts come back in the fetches: known by the id the node gave the post, or by their sender
// leaf when no id was noted (the posts of an earlier run). None is handed to the MLS layer or
// logged, and the last-seen id passes them.
TEST_F(Fetch, OwnPostsAreNeverHandedToTheMlsLayer) {
  node_.set_reply(path(), {.body = R"({"id":3})", .times = 1});
  ASSERT_TRUE(run(send_message(*ann_, conversation_, "sent now")));
  // Under the id the send was given the node lists a message the group could decrypt, so handing
  // it over would show.
  const common::Bytes under_own_id = write(*bob_, "bob's, under ann's id");
  common::Bytes own_message;
  common::Bytes own_commit;
  common::Bytes ann_key;
  {
    auto held = run(ann_->lock_mls());
    ASSERT_TRUE(held);
    mls::MlsClient& ann = ann_->mls(*held);
    ann_key = ann.signature_key;
    auto group = mls::load_group(ann, conversation_.octets()).value();
    own_message = mls::encrypt_message(ann, group, common::as_bytes("sent in an earlier run")).value();
    own_commit = mls::add_members_to_group(ann, group, {mls::key_package(bob2_->mls).value()}).value().commit;
  }
  // Bob takes ann's commit in and writes in the epoch it began.
  auto bob_group = mls::load_group(bob_->mls, conversation_.octets()).value();
  auto staged = mls::process_incoming(bob_->mls, bob_group, own_commit).value();
  ASSERT_TRUE(mls::merge_commit(bob_->mls, bob_group,
                                std::move(std::get<mls::IncomingMessage::Commit>(staged.content).staged)));
  const common::Bytes after = write(*bob_, "after");
  serve({{3, kAnn, under_own_id}, {4, kAnn, own_message}, {5, kAnn, own_commit}, {6, kBob, after}});

  testing::MlsCalls calls;
  testing::RecordedDiagnostics recorded;
  EXPECT_EQ(fetch_ok(), (std::vector<DecryptedMessage>{{kBob, 6, "after"}}));
  EXPECT_EQ(calls.processed_by(ann_key), std::vector<common::Bytes>{after});
  EXPECT_EQ(recorded.text().find("[fetch_new_messages]"), std::string::npos) << recorded.text();
  EXPECT_EQ(last_seen(), 6);
  EXPECT_EQ(history(), (std::vector<DecryptedMessage>{{kAnn, 3, "sent now"}, {kBob, 6, "after"}}));
}

TEST_F(Fetch, AMessageThatCannotBeProcessedIsLoggedSkippedAndStillCounted) {
  serve({{3, kBob, common::Bytes{1, 2, 3}}, {4, kBob, write(*bob_, "after")}});
  testing::RecordedDiagnostics recorded;
  const auto fetched = fetch_ok();
  const std::string log = recorded.text();
  EXPECT_EQ(fetched, (std::vector<DecryptedMessage>{{kBob, 4, "after"}}));
  EXPECT_NE(log.find("[fetch_new_messages] кадр id=3 от " + kBob.to_string() +
                     " не обработан, пропущен: could not parse the message"),
            std::string::npos)
      << log;
  EXPECT_EQ(last_seen(), 4);

  // An empty reply writes no last-seen and asks for no member list.
  const auto members_asked = count_requests(node_, path("/members"));
  serve({});
  EXPECT_TRUE(fetch_ok().empty());
  EXPECT_EQ(count_requests(node_, path("/members")), members_asked);
}

TEST_F(Fetch, AMessageTheNodeNamesUnderAnotherSenderIsDroppedWithALine) {
  // Bob really wrote both; the node claims the second came from Carol, the third from a stranger.
  serve({{1, kBob, write(*bob_, "mine")},
         {2, kCarol, write(*bob_, "not carol's")},
         {3, *common::Uuid::parse("eeeeeeee-0000-4000-8000-00000000000e"), write(*bob_, "nobody's")}});
  testing::RecordedDiagnostics recorded;
  const auto fetched = fetch_ok();
  const std::string log = recorded.text();
  EXPECT_EQ(fetched, (std::vector<DecryptedMessage>{{kBob, 1, "mine"}}));
  EXPECT_EQ(history(), fetched);
  EXPECT_NE(log.find("[fetch_new_messages] сообщение id=2 отброшено: узел называет отправителем " + kCarol.to_string() +
                     ", а подписал его bob@testnode"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("сообщение id=3 отброшено"), std::string::npos) << log;
  EXPECT_EQ(last_seen(), 3);
}

// The node lists Carol's id under Bob's name and names Carol as the sender of Bob's message: the
// list contradicts the names pinned before and is refused, and the message is not Carol's.
TEST_F(Fetch, AListGivingCarolsIdBobsNameIsRefusedAndBobsMessageIsNotHers) {
  serve({{1, kBob, write(*bob_, "pins the names")}});
  EXPECT_EQ(fetch_ok().size(), 1u);

  list_members({{kAnn, "ann"}, {kCarol, "bob"}});
  serve({{2, kCarol, write(*bob_, "signed by bob")}});
  testing::RecordedDiagnostics recorded;
  EXPECT_TRUE(fetch_ok().empty());
  const std::string log = recorded.text();
  EXPECT_NE(log.find("[members] список участников отвергнут: " + kCarol.to_string() + " под именем «bob»"),
            std::string::npos)
      << log;
  EXPECT_EQ(history(), (std::vector<DecryptedMessage>{{kBob, 1, "pins the names"}}));
  EXPECT_EQ(last_seen(), 2);
}

TEST_F(Fetch, MemberListsThatContradictThePinnedNamesPinNothing) {
  list_members({{kAnn, "ann"}, {kBob, "bob"}, {kCarol, "carol"}});
  ASSERT_TRUE(run(conversation_members(*ann_, conversation_)));
  const common::Uuid dave = *common::Uuid::parse("eeeeeeee-0000-4000-8000-00000000000e");
  const common::Uuid other = *common::Uuid::parse("ffffffff-0000-4000-8000-00000000000f");
  const std::vector<std::vector<std::pair<common::Uuid, std::string>>> refused = {
      {{kCarol, "bob"}},                    // a known id under another name
      {{dave, "carol"}},                    // a known name under another id
      {{dave, "dave"}, {other, "dave"}},    // one name, two ids
      {{dave, "dave"}, {dave, "david"}},    // one id, two names
      {{kAnn, "mallory"}},                  // this user's own id
      {{other, "ann"}},                     // this user's own name
  };
  for (const auto& list : refused) {
    SCOPED_TRACE(list.back().second);
    list_members(list);
    const auto members = run(conversation_members(*ann_, conversation_));
    ASSERT_FALSE(members);
    EXPECT_NE(members.error().find<NamesContradicted>(), nullptr) << members.error().text();
  }
  // Nothing of the refused lists was pinned: "dave" may still go to either id, once.
  list_members({{other, "dave"}, {kBob, "bob"}});
  EXPECT_TRUE(run(conversation_members(*ann_, conversation_)));
  EXPECT_EQ(run(pinned_user_id(*ann_, "dave")).value(), other);
  list_members({{dave, "dave"}});
  EXPECT_FALSE(run(conversation_members(*ann_, conversation_)));
}

TEST_F(Fetch, TheMemberListIsAskedBeforeAnyMessageIsProcessed) {
  const common::Bytes kept = write(*bob_, "kept for later");
  serve({{1, kBob, kept}});
  node_.set_reply(path("/members"), {.status = 500, .body = "down", .times = 1});
  auto failed = fetch();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(is_http_status(failed.error(), 500));
  EXPECT_EQ(last_seen(), 0);
  // The message was not spent: the next fetch decrypts it.
  list_members({{kAnn, "ann"}, {kBob, "bob"}});
  serve({{1, kBob, kept}});
  EXPECT_EQ(fetch_ok(), (std::vector<DecryptedMessage>{{kBob, 1, "kept for later"}}));
}

TEST_F(Fetch, ACommitWhoseDeviceListCannotBeFetchedWaitsForTheNextFetch) {
  const common::Bytes before = write(*bob_, "before");
  const common::Bytes commit = add_device(*bob2_);
  const common::Bytes after = write(*bob2_, "from the new device");
  node_.set_reply("/v1/users/bob/devices", {.status = 500, .body = "down"});
  give_bob_identity_key();
  serve({{1, kBob, before}, {2, kBob, commit}, {3, kBob, after}});

  testing::RecordedDiagnostics recorded;
  const auto first = fetch_ok();
  const std::string log = recorded.text();
  EXPECT_EQ(first, (std::vector<DecryptedMessage>{{kBob, 1, "before"}}));
  EXPECT_EQ(last_seen(), 1);
  EXPECT_NE(log.find("[devices] устройства bob не получены ("), std::string::npos) << log;
  EXPECT_NE(log.find("[fetch_new_messages] коммит id=2 отложен"), std::string::npos) << log;
  EXPECT_TRUE(take_queued_items(*ann_).empty());

  // The identity key is unreachable next: the commit waits again.
  certify_bob_devices();
  node_.set_reply("/v1/identity/pubkey", {.status = 503, .body = "", .times = 1});
  serve({{2, kBob, commit}, {3, kBob, after}});
  EXPECT_TRUE(fetch_ok().empty());
  EXPECT_EQ(since_asked(), "?since=1");
  EXPECT_EQ(last_seen(), 1);

  // Both answer: the commit is checked and merged, and the new device's message decrypts.
  give_bob_identity_key();
  serve({{2, kBob, commit}, {3, kBob, after}});
  EXPECT_EQ(fetch_ok(), (std::vector<DecryptedMessage>{{kBob, 3, "from the new device"}}));
  EXPECT_EQ(last_seen(), 3);
  EXPECT_EQ(take_queued_items(*ann_), (std::vector<NewDeviceNotice>{{"bob", kSessionConversation}}));
  EXPECT_TRUE(take_queued_items(*ann_).empty());
}

TEST_F(Fetch, ACommitWithALeafThatFailsItsCheckIsNotMerged) {
  struct Case {
    std::string name;
    std::function<void()> node_answers;
    std::string leaf_line;  // empty: no line of the leaf's own
  };
  const crypto::Identity stranger = testing::identity_of(0x77);
  const std::vector<Case> cases = {
      {"certificate by another key",
       [&] {
         list_bob_devices({{kBobDevice, bob_.get()}, {kBobSecondDevice, bob2_.get()}}, stranger);
         give_bob_identity_key();
       },
       "[devices] ОТВЕРГНУТ лист bob: сертификат устройства не подписан его ключом"},
      {"device not listed",
       [&] {
         list_bob_devices({{kBobDevice, bob_.get()}}, bob_identity_);
         give_bob_identity_key();
       },
       "[devices] ОТВЕРГНУТ лист bob: нет такого действующего устройства"},
      {"no identity key",
       [&] {
         list_bob_devices({{kBobDevice, bob_.get()}, {kBobSecondDevice, bob2_.get()}}, bob_identity_);
         node_.set_reply("/v1/identity/pubkey", {.status = 404, .body = R"({"code":"not_found"})"});
       },
       ""},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    common::Uuid::Octets octets = kSessionConversation.octets();
    octets[15] = static_cast<std::uint8_t>(0xa0 + i);
    start_conversation(common::Uuid(octets));
    cases[i].node_answers();
    serve({{1, kBob, add_device(*bob2_)}, {2, kBob, write(*bob2_, "unchecked device")}});
    testing::RecordedDiagnostics recorded;
    const auto fetched = fetch_ok();
    const std::string log = recorded.text();
    EXPECT_TRUE(fetched.empty());
    if (!cases[i].leaf_line.empty()) {
      EXPECT_NE(log.find(cases[i].leaf_line), std::string::npos) << log;
    }
    EXPECT_NE(log.find("[fetch_new_messages] коммит id=1 ОТВЕРГНУТ: непроверенное устройство"), std::string::npos)
        << log;
    EXPECT_EQ(last_seen(), 2);
    EXPECT_TRUE(take_queued_items(*ann_).empty());
  }
}

// Bob's device commits a path whose leaf names Carol, on its own signature key; the node, colluding,
// lists that key as a device of Carol certified by Carol's key, so the device check alone would
// take it. A member does not become another user: the commit is refused.
TEST_F(Fetch, ACommitWhoseCommitterBecomesAnotherUserIsRefused) {
  const crypto::Identity carol_identity = testing::identity_of(0x43);
  const auto cert = crypto::sign_device_cert(carol_identity, common::as_bytes("carol@testnode"), bob_->mls.signature_key);
  node_.set_reply("/v1/users/carol/devices",
                  {.body = json::array({{{"id", kBobSecondDevice.to_string()},
                                         {"signature_pubkey", to_b64(bob_->mls.signature_key)},
                                         {"cert", to_b64(cert)}}})
                               .dump()});
  node_.set_reply("/v1/identity/pubkey",
                  {.body = json({{"identity_pubkey", to_b64(carol_identity.public_key())}}).dump()});
  auto group = mls::load_group(bob_->mls, conversation_.octets());
  ASSERT_TRUE(group) << group.error().text();
  platform::mls::testing::HostileMember bob(*group, bob_->mls.signer);
  const auto renamed = bob.commit({.edit_keys = [](platform::mls::LeafNode& leaf, std::vector<common::Bytes>&) {
    leaf.credential.identity = common::Bytes{'c', 'a', 'r', 'o', 'l', '@', 't', 'e', 's', 't', 'n', 'o', 'd', 'e'};
  }});
  serve({{1, kBob, renamed.message.encode()}});

  const std::uint64_t epoch = ann_epoch();
  testing::RecordedDiagnostics recorded;
  EXPECT_TRUE(fetch_ok().empty());
  const std::string log = recorded.text();
  EXPECT_NE(log.find("[devices] ОТВЕРГНУТ лист carol@testnode: участник bob@testnode сменил имя"), std::string::npos)
      << log;
  EXPECT_NE(log.find("коммит id=1 ОТВЕРГНУТ"), std::string::npos) << log;
  EXPECT_EQ(count_requests(node_, "/v1/users/carol/devices"), 0u);
  EXPECT_EQ(ann_epoch(), epoch);
}

TEST_F(Fetch, ALeafOfAnotherNodeIsRejectedWithoutARequest) {
  auto foreign = std::make_unique<testing::PeerDevice>();
  foreign->address = "bob@elsewhere";
  foreign->mls = *run(mls::load_or_create(foreign->kv, common::as_bytes(foreign->address)));
  serve({{1, kBob, add_device(*foreign)}});
  testing::RecordedDiagnostics recorded;
  EXPECT_TRUE(fetch_ok().empty());
  const std::string log = recorded.text();
  EXPECT_NE(log.find("[devices] ОТВЕРГНУТ лист bob@elsewhere: чужой узел"), std::string::npos) << log;
  EXPECT_NE(log.find("коммит id=1 ОТВЕРГНУТ"), std::string::npos) << log;
  EXPECT_EQ(count_requests(node_, "/v1/users/bob/devices"), 0u);
  EXPECT_EQ(count_requests(node_, "/v1/identity/pubkey"), 0u);
}

TEST_F(Fetch, ALeafCheckedOnceIsNotCheckedAgainInTheSession) {
  certify_bob_devices();
  serve({{1, kBob, add_device(*bob2_)}});
  EXPECT_TRUE(fetch_ok().empty());
  const auto asked = count_requests(node_, "/v1/users/bob/devices");
  EXPECT_EQ(asked, 1u);  // one list for both of Bob's leaves: the new device's and the committer's renewed one

  // Bob's devices, known now, in a second conversation: the commit is merged without a request.
  start_conversation(*common::Uuid::parse("cccccccc-0000-4000-8000-0000000000c2"));
  serve({{1, kBob, add_device(*bob2_)}, {2, kBob, write(*bob2_, "known device")}});
  EXPECT_EQ(fetch_ok(), (std::vector<DecryptedMessage>{{kBob, 2, "known device"}}));
  EXPECT_EQ(count_requests(node_, "/v1/users/bob/devices"), asked);
}

TEST_F(Fetch, AFailedSaveLosesNoMessage) {
  struct Case {
    std::string name;
    std::string trigger;
  };
  const std::vector<Case> cases = {
      {"the MLS state",
       "CREATE TRIGGER fail_once BEFORE UPDATE ON mls_entries BEGIN SELECT RAISE(ABORT, 'disk full'); END"},
      {"the history", "CREATE TRIGGER fail_once BEFORE INSERT ON messages BEGIN SELECT RAISE(ABORT, 'disk full'); END"},
  };
  testing::RawDatabase database(store_file());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::int64_t first = static_cast<std::int64_t>(2 * i + 1);
    const std::vector<Listed> listed = {{first, kBob, write(*bob_, "one")}, {first + 1, kBob, write(*bob_, "two")}};
    serve(listed);
    database.execute(cases[i].trigger);
    auto failed = fetch();
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().chain_text().find("disk full"), std::string::npos) << failed.error().chain_text();
    EXPECT_EQ(last_seen(), first - 1);
    EXPECT_EQ(history().size(), 2 * i);

    // The node hands the same messages again, and the group decrypts them again.
    database.execute("DROP TRIGGER fail_once");
    serve(listed);
    EXPECT_EQ(fetch_ok(), (std::vector<DecryptedMessage>{{kBob, first, "one"}, {kBob, first + 1, "two"}}));
    EXPECT_EQ(last_seen(), first + 1);
    EXPECT_EQ(history().size(), 2 * i + 2);
  }
}

TEST_F(Fetch, TheInnerFormRunsForACallerThatHoldsTheMlsMutex) {
  serve({{1, kBob, write(*bob_, "held")}});
  auto fetched = run([&]() -> platform::async::Task<common::Result<std::vector<DecryptedMessage>>> {
    auto held = co_await ann_->lock_mls();
    auto inner = co_await platform::async::with_timeout(fetch_new_messages(*ann_, *held, conversation_), 10s);
    if (!inner) co_return common::fail("the inner fetch waited for the mutex it was given");
    co_return std::move(*inner);
  }());
  ASSERT_TRUE(fetched) << fetched.error().text();
  EXPECT_EQ(*fetched, (std::vector<DecryptedMessage>{{kBob, 1, "held"}}));

  // An ended session fetches nothing.
  run(ann_->end());
  auto refused = fetch();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), message("core-session-ended-1"));
}

}  // namespace
}  // namespace tirna::core::session_tests
