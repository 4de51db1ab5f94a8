#include "tirna/core/groups/commit_with_retry.hpp"

#include <utility>

#include "mls_state.hpp"
#include "tirna/common/diagnostics.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/groups/device_sync.hpp"
#include "tirna/core/groups/welcomes.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/core/requests/messages.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/fetching.hpp"
#include "tirna/core/session/lost_answer.hpp"

namespace tirna::core {
namespace {

using platform::async::Task;
namespace mls = crypto::mls;

constexpr unsigned kAttempts = 3;

struct PostFailure {
  common::Error error;
  // The node certainly did not take the commit: its last answer refused it (also a 401 after
  // which signing in again failed). Otherwise no answer came and the node may hold the commit.
  bool refused = false;
};

// One post of the commit; notes whether the node answered it with a refusal.
Task<common::Result<std::int64_t>> post_noting_refusal(const NodeApi& api, std::string_view token,
                                                       const common::Uuid& conversation_id, const common::Bytes& commit,
                                                       std::uint64_t epoch, bool& refused) {
  auto posted = co_await post_commit(api, token, conversation_id, commit, epoch);
  refused = !posted && http_error_of(posted.error()) != nullptr;
  co_return posted;
}

// The post of one attempt, through the authenticated call; the commit's message id.
Task<std::expected<std::int64_t, PostFailure>> post_once(Session& session, const common::Uuid& conversation_id,
                                                         const common::Bytes& commit, std::uint64_t epoch) {
  bool refused = false;
  auto posted = co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
    return post_noting_refusal(api, token, conversation_id, commit, epoch, refused);
  });
  if (posted) co_return *posted;
  co_return std::unexpected(PostFailure{std::move(posted).error(), refused});
}

// The epoch of the conversation's group as this device holds it; none when it holds no such group.
std::optional<std::uint64_t> epoch_held(Session& session, const MlsHeld& held, const common::Uuid& conversation_id) {
  auto group = mls::load_group(session.mls(held), conversation_id.octets());
  if (!group) return std::nullopt;
  return group->epoch();
}

}  // namespace

GroupChange add_devices_change(std::vector<mls::KeyPackage> key_packages) {
  return [key_packages = std::move(key_packages)](mls::MlsClient& client,
                                                  mls::Group& group) -> common::Result<std::optional<GroupCommit>> {
    TIRNA_TRY(auto made, mls::add_members_to_group(client, group, key_packages));
    return GroupCommit{std::move(made.commit), std::move(made.welcome), std::move(made.ratchet_tree)};
  };
}

GroupChange remove_user_change(std::string username, std::string host) {
  return [username = std::move(username), host = std::move(host)](
             mls::MlsClient& client, mls::Group& group) -> common::Result<std::optional<GroupCommit>> {
    auto leaves = mls::member_leaf_indices(group, username, host);
    if (leaves.empty()) return std::optional<GroupCommit>{};
    TIRNA_TRY(auto commit, mls::remove_members_from_group(client, group, std::move(leaves)));
    return GroupCommit{.commit = std::move(commit), .welcome = {}, .ratchet_tree = {}};
  };
}

GroupChange remove_device_change(common::Bytes signature_key) {
  return [signature_key = std::move(signature_key)](
             mls::MlsClient& client, mls::Group& group) -> common::Result<std::optional<GroupCommit>> {
    const auto leaf = mls::find_leaf_index(group, signature_key);
    if (!leaf) return std::optional<GroupCommit>{};
    TIRNA_TRY(auto commit, mls::remove_members_from_group(client, group, {*leaf}));
    return GroupCommit{.commit = std::move(commit), .welcome = {}, .ratchet_tree = {}};
  };
}

namespace {

// How one attempt ended: settled (the call's result), or refused as stale with the group put back
// and saved.
struct Attempt {
  std::optional<common::Result<std::optional<GroupCommit>>> settled;
  std::optional<common::Error> stale;
};

Task<Attempt> attempt_change(Session& session, const MlsHeld& held, const common::Uuid& conversation_id,
                             const GroupChange& change) {
  mls::MlsClient& client = session.mls(held);
  const common::ByteView group_id = conversation_id.octets();
  auto group = mls::load_group(client, group_id);
  if (!group) co_return Attempt{.settled = std::unexpected(std::move(group).error()), .stale = {}};
  const std::uint64_t epoch = group->epoch();
  auto snapshot = mls::snapshot_storage(client, group_id);

  auto made = change(client, *group);
  if (!made || !*made) {
    mls::restore_storage(client, std::move(snapshot));
    co_return Attempt{.settled = std::move(made), .stale = {}};
  }

  auto since = co_await session.store().last_seen_message_id(conversation_id.to_string());
  if (!since) {
    mls::restore_storage(client, std::move(snapshot));
    co_return Attempt{.settled = std::unexpected(std::move(since).error()), .stale = {}};
  }
  auto posted = co_await post_once(session, conversation_id, (*made)->commit, epoch);
  std::optional<std::int64_t> commit_id;
  if (posted) commit_id = *posted;
  std::optional<bool> node_holds;
  if (!posted && (!posted.error().refused || is_stale_epoch(posted.error().error))) {
    // A lost answer, or a stale refusal of a copy sent again after the node took the first: the
    // commit stands when the node holds these very bytes.
    auto found = co_await find_posted(session, conversation_id, *since, (*made)->commit);
    if (found) {
      node_holds = found->has_value();
      commit_id = *found;
    }
  }
  if (commit_id) {
    session.own_posts().note(conversation_id, *commit_id);
    if (auto saved = co_await groups_detail::save_mls(session, held); !saved) {
      co_return Attempt{.settled = std::unexpected(std::move(saved).error()), .stale = {}};
    }
    co_await publish_group_info(session, held, *group, conversation_id);
    co_return Attempt{.settled = std::move(made), .stale = {}};
  }

  PostFailure failure = std::move(posted).error();
  const bool stale = is_stale_epoch(failure.error);
  // Without an answer the merged commit is kept unless the node is known not to hold it.
  if (stale || failure.refused || node_holds == false) mls::restore_storage(client, std::move(snapshot));
  if (auto saved = co_await groups_detail::save_mls(session, held); !saved) {
    co_return Attempt{.settled = std::unexpected(std::move(saved).error()), .stale = {}};
  }
  if (!stale) co_return Attempt{.settled = std::unexpected(std::move(failure.error)), .stale = {}};
  co_return Attempt{.settled = {}, .stale = std::move(failure.error)};
}

}  // namespace

Task<common::Result<std::optional<GroupCommit>>> commit_with_retry(Session& session, const MlsHeld& held,
                                                                   const common::Uuid& conversation_id,
                                                                   GroupChange change) {
  for (unsigned attempt = 1;; ++attempt) {
    Attempt outcome = co_await attempt_change(session, held, conversation_id, change);
    if (outcome.settled) co_return std::move(*outcome.settled);
    if (attempt == kAttempts) {
      co_return std::unexpected(
          common::Error::over(common::message_error("core-commit-with-retry-1"), std::move(*outcome.stale)));
    }
    const auto before = epoch_held(session, held, conversation_id);
    TIRNA_CO_TRY(auto fetched, co_await fetch_new_messages(session, held, conversation_id));
    session.pending_fetched().with([&](auto& parked) {
      auto& list = parked[conversation_id];
      list.insert(list.end(), std::make_move_iterator(fetched.begin()), std::make_move_iterator(fetched.end()));
    });
    // Catching up left the group where it was: when the node's group has moved past it, the
    // commit that moved it is one this device cannot take in (its own, taken by the node while
    // the device thought it refused), and every further attempt would be refused too.
    if (before && epoch_held(session, held, conversation_id) == before) {
      if (auto rejoined = co_await rejoin_left_behind(session, held, conversation_id, *before); !rejoined) {
        common::write_diagnostic("[devices] повторное вступление в " + conversation_id.to_string() +
                                 " не удалось: " + rejoined.error().text());
      }
    }
  }
}

Task<common::Result<bool>> remove_user_devices(Session& session, const MlsHeld& held,
                                               const common::Uuid& conversation_id, std::string_view username) {
  TIRNA_CO_TRY(auto removed,
               co_await commit_with_retry(session, held, conversation_id,
                                          remove_user_change(std::string(username), session.server_name())));
  co_return removed.has_value();
}

std::vector<DecryptedMessage> take_pending_fetched(Session& session, const common::Uuid& conversation_id) {
  return session.pending_fetched().with([&](auto& parked) {
    std::vector<DecryptedMessage> taken;
    if (auto found = parked.find(conversation_id); found != parked.end()) {
      taken = std::move(found->second);
      parked.erase(found);
    }
    return taken;
  });
}

}  // namespace tirna::core
