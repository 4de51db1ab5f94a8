/*
 * Collects the names a call needs into one CallNames and looks participants up in it. The map of
 * known names is held by pointer, so a CallNames must not outlive the state it came from.
 */
#include "call/call_names.hpp"

#include "tirna/i18n/catalogue.hpp"

namespace tirna::gui {

CallNames call_names(const UiState& state, const Uuid& conversation, std::string title) {
  CallNames n;
  n.names = &state.user_display_names;
  n.own_id = state.user_id;
  n.own_name = state.my_display_name ? *state.my_display_name : state.username;
  if (const auto peer = state.conversation_peers.find(conversation); peer != state.conversation_peers.end())
    n.peer = peer->second;
  n.peer_name = std::move(title);
  return n;
}

std::string member_name(const CallNames& n, const Uuid& user) {
  if (n.names)
    if (const auto known = n.names->find(user); known != n.names->end()) return known->second;
  if (user == n.own_id) return n.own_name;
  // False when no peer is recorded, so the title is not given to a stranger.
  if (n.peer == user) return n.peer_name;
  return std::string(i18n::tr("gui-app-role-label-3"));
}

std::string tile_label(const CallNames& n, const TileKey& key) {
  // Own pictures carry the empty Uuid instead of own_id, so they are caught before the lookup.
  if (key.user == Uuid()) return std::string(i18n::tr("gui-room-camera-you"));
  return member_name(n, key.user);
}

}  // namespace tirna::gui
