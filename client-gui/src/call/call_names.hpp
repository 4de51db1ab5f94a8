#pragma once
// How the call's pieces name a participant: the name the window knows for the user, the user's
// own name, the one-to-one conversation's peer by its title, else "member".

#include <optional>
#include <string>

#include "call/tile_key.hpp"
#include "state/ui_state.hpp"

namespace tirna::gui {

struct CallNames {
  const UuidMap<std::string>* names = nullptr;
  Uuid own_id;
  std::string own_name;
  std::optional<Uuid> peer;
  std::string peer_name;
};

// The names for the call of `conversation` titled `title`.
CallNames call_names(const UiState& state, const Uuid& conversation, std::string title);

std::string member_name(const CallNames& names, const Uuid& user);
// "You" for the user's own pictures, else the member's name.
std::string tile_label(const CallNames& names, const TileKey& key);

}  // namespace tirna::gui
