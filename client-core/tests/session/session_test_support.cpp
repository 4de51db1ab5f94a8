/*
 * Builds the two sides of a session test: sessions backed by a store on disk, and peers whose MLS
 * state stays in memory. A session is either put together directly from given parts, without a
 * request to the node, or produced by finish_connect against the test node. Both ways keep their
 * data in the profile's folder, so using a profile name again continues with the device saved
 * there. Setup steps whose failure would make the test meaningless go through must, while sign_in
 * hands its result back because tests also expect it to fail.
 */
#include "session_test_support.hpp"

#include <stdlib.h>

#include <array>
#include <stdexcept>

#include "tirna/common/link.hpp"
#include "tirna/core/store/kv_view.hpp"
#include "tirna/crypto/mls/messages.hpp"

namespace tirna::core::testing {

// Tests compare error texts with catalogue messages, so the language is fixed before anything else
// runs. A derived fixture with its own SetUp has to call this one first.
void SessionTest::SetUp() { ASSERT_TRUE(i18n::set_language("en")); }

Store SessionTest::open_store(std::string_view profile) {
  std::filesystem::create_directories(profile_path(profile));
  return must(run(Store::open(profile_path(profile) / kStoreFileName)), "the store did not open");
}

std::shared_ptr<Session> SessionTest::make_session(std::string_view profile, SessionParts parts) {
  Store store = open_store(profile);
  StoreKvView kv(store);
  const std::string address = common::user_address_text(parts.username, "testnode");
  // The MLS state is loaded through a view of the store, so this comes before the store is moved
  // into the session. The address is likewise built before the username is moved out of parts.
  auto mls = must(run(crypto::mls::load_or_create(kv, common::as_bytes(address))), "no MLS state");
  return std::make_shared<Session>(Session::SignedIn{.api = NodeApi(parts.node_address.empty() ? node_.address() : parts.node_address),
                                                     .identity = std::move(parts.identity),
                                                     .user_id = parts.user_id,
                                                     .username = std::move(parts.username),
                                                     .token = std::move(parts.token),
                                                     .device_id = parts.device_id,
                                                     .server_name = "testnode",
                                                     .files_dir = profile_path(profile) / "files",
                                                     .store = std::move(store),
                                                     .mls = std::move(mls)});
}

common::Result<std::shared_ptr<Session>> SessionTest::sign_in(std::string_view profile, std::string username,
                                                              crypto::Identity identity, bool secret_entered) {
  return sign_in(profile, open_store(profile), std::move(username), std::move(identity), secret_entered);
}

// Tests keep their own copy of the store they pass in and read through it what the sign-in wrote.
common::Result<std::shared_ptr<Session>> SessionTest::sign_in(std::string_view profile, Store store,
                                                              std::string username, crypto::Identity identity,
                                                              bool secret_entered) {
  return run(finish_connect({.node_address = node_.address(),
                             .profile_folder = profile_path(profile),
                             .username = std::move(username),
                             .identity = std::move(identity),
                             .store = std::move(store),
                             .invite = std::nullopt,
                             .secret_entered = secret_entered}));
}

std::unique_ptr<PeerDevice> SessionTest::make_peer(std::string_view username) {
  auto peer = std::make_unique<PeerDevice>();
  peer->address = common::user_address_text(username, "testnode");
  peer->mls = must(run(crypto::mls::load_or_create(peer->kv, common::as_bytes(peer->address))), "no peer MLS state");
  return peer;
}

void SessionTest::make_group(Session& session, PeerDevice& peer, const common::Uuid& conversation_id) {
  // The peer makes the key package itself, because the private keys that open the welcome stay in
  // its own MLS client.
  auto package = must(crypto::mls::key_package(peer.mls), "no key package");
  auto held = must(run(session.lock_mls()), "no MLS mutex");
  auto& mls = session.mls(held);
  auto created =
      must(crypto::mls::create_group_with_members(mls, conversation_id.octets(), {std::move(package)}), "no group");
  StoreKvView kv(session.store());
  // The new group exists only in memory until this save. Without it, a session opened later on the
  // same profile would not find the group.
  must(run(crypto::mls::save_storage(mls, kv)), "the MLS state was not saved");
  auto welcome = must(crypto::mls::decode_welcome(created.welcome), "no welcome");
  // The peer joins from the returned welcome and ratchet tree directly, so the node learns nothing
  // of this group.
  must(crypto::mls::join_group_from_welcome(peer.mls, std::move(welcome), created.ratchet_tree), "no join");
  must(run(session.store().upsert_conversation(conversation_id.to_string(), "peer")), "no conversation row");
}

}  // namespace tirna::core::testing
