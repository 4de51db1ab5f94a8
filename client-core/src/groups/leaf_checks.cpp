/*
 * Decides whether leaves the node hands out may enter this device's groups. Both checks turn
 * credentials and signature keys into NewLeaf entries, pass them to check_new_leaves and take
 * nothing but the verdict accepted as a pass. Comparisons of names, types and ids come first, so a
 * mismatch ends before that call. The title is built apart from this and verifies nothing.
 */
#include "leaf_checks.hpp"

#include <algorithm>
#include <vector>

#include "../session/device_check.hpp"
#include "tirna/common/diagnostics.hpp"
#include "tirna/core/session/pinned_keys.hpp"

namespace tirna::core::groups_detail {
namespace {

namespace mls = crypto::mls;
using platform::async::Task;

std::string text_of(common::ByteView bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

Task<bool> key_package_passes(Session& session, std::string_view username, const mls::KeyPackage& package) {
  const auto& leaf = package.leaf_node;
  const auto named = mls::credential_username(leaf.credential.identity, session.server_name());
  // An identity that yields no username leaves `named` empty, which is unequal to any requested
  // name and so is refused here too.
  if (leaf.credential.type != platform::mls::credential_basic || named != username) {
    common::write_diagnostic("[devices] ОТВЕРГНУТ KeyPackage " + std::string(username) +
                             ": удостоверение на другое имя (" + text_of(leaf.credential.identity) + ")");
    co_return false;
  }
  const std::vector<mls::NewLeaf> leaves{{text_of(leaf.credential.identity), leaf.signature_key, std::nullopt}};
  co_return co_await session_detail::check_new_leaves(session, leaves) == session_detail::LeafCheck::accepted;
}

Task<bool> joined_group_passes(Session& session, const mls::Group& group, const common::Uuid& conversation_id) {
  if (!std::ranges::equal(group.group_id(), conversation_id.octets())) {
    common::write_diagnostic("[welcome] ОТВЕРГНУТА группа для " + conversation_id.to_string() +
                             ": чужой идентификатор группы");
    co_return false;
  }
  std::vector<mls::NewLeaf> leaves;
  for (const auto& member : group.members()) {
    // Skipped by leaf, not by username, so other devices of the same account are still checked.
    if (member.leaf == group.own_leaf()) continue;
    if (member.credential.type != platform::mls::credential_basic) {
      common::write_diagnostic("[welcome] ОТВЕРГНУТА группа " + conversation_id.to_string() +
                               ": лист без базового удостоверения");
      co_return false;
    }
    leaves.push_back({text_of(member.credential.identity), member.signature_key, std::nullopt});
  }
  // Read only after key_refused; the other refusals end in a plain false without a note.
  std::string refused_user;
  const auto verdict = co_await session_detail::check_new_leaves(session, leaves, &refused_user);
  // The user hears of a key changed without proof whether it came in a commit or in a Welcome.
  if (verdict == session_detail::LeafCheck::key_refused) note_key_refused(session, std::move(refused_user), conversation_id);
  co_return verdict == session_detail::LeafCheck::accepted;
}

std::string title_from_leaves(const Session& session, const mls::Group& group, std::string_view alone) {
  std::vector<std::string> names;
  for (const auto& member : group.members()) {
    auto name = mls::credential_username(member.credential.identity, session.server_name());
    // The linear search keeps leaf order while dropping repeats: leaves of ann, this account, bob
    // and ann again give "ann, bob". The account's own other devices are dropped by name as well.
    if (!name || *name == session.username() || std::ranges::find(names, *name) != names.end()) continue;
    names.push_back(std::move(*name));
  }
  if (names.empty()) return std::string(alone);
  std::string title = names.front();
  for (std::size_t i = 1; i < names.size(); ++i) title += ", " + names[i];
  return title;
}

}  // namespace tirna::core::groups_detail
