#include "tirna/core/session/call_media_key.hpp"

#include "tirna/common/message_error.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/session/call_mode.hpp"
#include "tirna/core/session/members.hpp"
#include "tirna/core/session/pinned_names.hpp"
#include "tirna/crypto/mls/client.hpp"
#include "tirna/core/requests/conversation_state.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/crypto/mls/groups.hpp"

namespace tirna::core {
namespace {

struct EpochFacts {
  CallMediaKey key;
  std::vector<std::pair<std::uint32_t, std::string>> leaf_names;  // login names of this node's members
};

// The group's current epoch and its SFrame key, with the conversation id as context, the own leaf
// and the login name of each member leaf.
common::Result<EpochFacts> current_epoch_facts(const crypto::mls::MlsClient& client, const common::Uuid& conversation_id,
                                               std::string_view host) {
  TIRNA_TRY(auto group, crypto::mls::load_group(client, conversation_id.octets()));
  TIRNA_TRY(auto key, crypto::mls::export_sframe_key(client, group, conversation_id.octets()));
  if (group.own_leaf() > crypto::sframe::kMaxLeaf) return common::fail("the group has too many leaves for a call");
  EpochFacts facts;
  facts.key.epoch = group.epoch();
  facts.key.key = std::move(key);
  facts.key.members.own_leaf = group.own_leaf();
  for (const auto& member : group.members()) {
    if (member.credential.type != platform::mls::credential_basic) continue;
    auto name = crypto::mls::credential_username(member.credential.identity, host);
    if (name && member.leaf <= crypto::sframe::kMaxLeaf) facts.leaf_names.emplace_back(member.leaf, std::move(*name));
  }
  return facts;
}

}  // namespace

platform::async::Task<common::Result<std::optional<CallMediaKey>>> call_media_key(Session& session,
                                                                                  const common::Uuid& conversation_id) {
  TIRNA_CO_TRY(auto encrypted, co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
                 return get_voice_encrypted(api, token, conversation_id);
               }));
  if (!encrypted) {
    // The node may not lower the protection the members chose.
    TIRNA_CO_TRY(auto chosen, co_await authenticated_call_mode(session, conversation_id));
    if (chosen && chosen->encrypted) {
      co_return std::unexpected(common::Error::with_detail(common::message_error("core-call-mode-downgrade-1"),
                                                           std::make_shared<CallModeDowngrade>(*chosen)));
    }
    co_return std::nullopt;
  }
  co_return co_await call_sframe_key(session, conversation_id);
}

platform::async::Task<common::Result<CallMediaKey>> call_sframe_key(Session& session, const common::Uuid& conversation_id,
                                                                    std::optional<std::uint64_t> known_epoch) {
  std::optional<common::Result<EpochFacts>> read;
  {
    TIRNA_CO_TRY(auto held, co_await session.lock_mls());
    read = current_epoch_facts(session.mls(held), conversation_id, session.server_name());
  }
  auto& facts = *read;
  if (!facts) co_return std::unexpected(std::move(facts).error());
  if (facts->key.epoch == known_epoch) co_return std::move(facts->key);
  // A leaf counts as a user's only through the name pinned to that user; others are no one's. Names
  // not met yet are pinned from the member list once (a list that contradicts the pins pins nothing).
  bool listed = false;
  for (const auto& [leaf, name] : facts->leaf_names) {
    TIRNA_CO_TRY(auto user, co_await pinned_user_id(session, name));
    if (!user && !listed) {
      listed = true;
      (void)co_await conversation_members(session, conversation_id);
      TIRNA_CO_TRY(user, co_await pinned_user_id(session, name));
    }
    if (user) facts->key.members.leaf_users.emplace(leaf, *user);
  }
  co_return std::move(facts->key);
}

}  // namespace tirna::core
