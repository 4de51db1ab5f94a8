// The account and how others see it: blocks, display names, do-not-disturb, avatars and custom
// images, the account's deletion and the TURN settings for calls.

#include <algorithm>

#include "auth.hpp"
#include "codec.hpp"
#include "fields.hpp"
#include "node.hpp"
#include "routes.hpp"
#include "rules.hpp"
#include "tirna/common/statement.hpp"
#include "tirna/common/username.hpp"

namespace tirna::testnode {

namespace {

// The body names the account by username, but the list stores its id, which is also what blocks
// reads and unblock erases. An unknown name gives 404 before the test for blocking oneself, as
// that test compares ids.
Answer block(Call& call) {
  User& user = call.user();
  User* blocked = call.node.state.find_user(fields::text(call.json(), "username"));
  if (!blocked) refuse(404, "user_not_found");
  if (blocked->id == user.id) refuse(400, "cannot_block_self");
  // Blocking the same account twice adds nothing and still answers 204. Ids in the list therefore
  // stay unique, and blocks names each account once.
  if (std::find(user.blocked.begin(), user.blocked.end(), blocked->id) == user.blocked.end()) {
    user.blocked.push_back(blocked->id);
  }
  return no_content();
}

Answer blocks(Call& call) {
  User& user = call.user();
  nlohmann::json list = nlohmann::json::array();
  for (const Uuid& id : user.blocked) {
    // An id whose account can no longer be found is left out of the list, since there is no
    // username to show for it.
    if (const User* blocked = call.node.state.find_user(id)) {
      list.push_back({{"user_id", id.to_string()}, {"username", blocked->username}});
    }
  }
  return json_answer(list);
}

Answer unblock(Call& call) {
  User& user = call.user();
  // The path carries the user id that blocks returned, not a username. Erasing an id that is not
  // in the list changes nothing, so repeating the request gives 204 again.
  std::erase(user.blocked, call.uuid(0));
  return no_content();
}

// The key is there in both cases, with null for an account that has set no name, so readers need
// not test for a missing field.
nlohmann::json display_name_json(const User& user) {
  return {{"display_name", user.display_name ? nlohmann::json(*user.display_name) : nlohmann::json()}};
}

Answer display_name(Call& call) {
  // Called only for its check, which refuses with 401 without a valid token; the account it
  // returns is not needed here.
  call.user();
  User* user = call.node.state.find_user(call.uuid(0));
  if (!user) refuse(404, "not_found");
  return json_answer(display_name_json(*user));
}

// The answer is an object keyed by the usernames as they were asked for. Unknown accounts and
// accounts without a display name are both left out: asking for "ann" and "bob" when only ann has
// set one gives a single key, "ann". If none match, the object is empty, not null.
Answer display_names(Call& call) {
  call.user();
  nlohmann::json names = nlohmann::json::object();
  for (const std::string& username : fields::texts(call.json(), "usernames")) {
    const User* user = call.node.state.find_user(username);
    if (user && user->display_name) names[username] = *user->display_name;
  }
  return json_answer(names);
}

// Tidied as every client tidies it; nothing left clears the name.
Answer set_display_name(Call& call) {
  User& user = call.user();
  // An empty result means the text cannot be a display name and gives 400, leaving the old name in
  // place. The answer below carries the stored name, which may differ from the text that was sent.
  auto tidied = common::username::display_name(fields::text(call.json(), "display_name"));
  if (!tidied) refuse(400, "display_name_invalid");
  user.display_name = *tidied;
  return json_answer(display_name_json(user));
}

Answer dnd(Call& call) {
  User& user = call.user();
  return json_answer({{"until", user.dnd_until ? nlohmann::json(*user.dnd_until) : nlohmann::json()}});
}

Answer set_dnd(Call& call) {
  User& user = call.user();
  auto until = fields::optional_text(call.json(), "until");
  // The time is parsed only to check its form. What is kept is the text as the client sent it, and
  // dnd returns that same text.
  if (until && !parse_rfc3339(*until)) fields::bad("until");
  // When the body gave no time, `until` is empty here and this assignment switches do-not-disturb
  // off.
  user.dnd_until = std::move(until);
  return no_content();
}

// Shared end of the image reads. Callers pass an empty optional when the account, server or emoji
// itself is missing, so that case and an existing owner without an image give the same 404.
Answer image_answer(const std::optional<common::Bytes>& image) {
  if (!image) refuse(404, "not_found");
  return json_answer({{"image_b64", to_base64(*image)}});
}

common::Bytes image_of(Call& call) {
  auto image = fields::base64(call.json(), "image_b64");
  // The limit applies to the decoded bytes, not to the base64 text, which is about a third longer.
  // An image of exactly max_image_bytes is accepted.
  if (image.size() > call.node.options.max_image_bytes) refuse(413, "image_too_large");
  return image;
}

Answer user_avatar(Call& call) {
  call.user();
  User* user = call.node.state.find_user(call.uuid(0));
  return image_answer(user ? user->avatar : std::nullopt);
}

Answer set_user_avatar(Call& call) {
  User& user = call.user();
  // A refusal in image_of is thrown before the assignment happens, so a bad or oversized upload
  // leaves the previous avatar as it was.
  user.avatar = image_of(call);
  return no_content();
}

Answer remove_user_avatar(Call& call) {
  call.user().avatar.reset();
  return no_content();
}

Answer server_avatar(Call& call) {
  call.user();
  Server* server = call.node.state.find_server(call.uuid(0));
  return image_answer(server ? server->avatar : std::nullopt);
}

Answer set_server_avatar(Call& call) {
  User& user = call.user();
  Server& server = existing_server(call.node.state, call.uuid(0));
  // Ownership is settled before the body is read, so a caller who is not the owner is refused
  // whatever image was sent.
  require_owner(server, user.id);
  server.avatar = image_of(call);
  return no_content();
}

Answer remove_server_avatar(Call& call) {
  User& user = call.user();
  Server& server = existing_server(call.node.state, call.uuid(0));
  require_owner(server, user.id);
  server.avatar.reset();
  return no_content();
}

// An emoji's or a sticker's image, found through the server it belongs to.
Answer custom_image(Call& call, std::vector<Emoji> Server::*list) {
  call.user();
  State& state = call.node.state;
  const Uuid id = call.uuid(0);
  // One map leads from an image id to its server for emojis and stickers alike; `list` then picks
  // which of the server's two lists is searched. A sticker's id asked for on the emoji route finds
  // the server but no image, and so gives 404.
  const auto owner = state.emoji_servers.find(id);
  Server* server = owner == state.emoji_servers.end() ? nullptr : state.find_server(owner->second);
  std::optional<common::Bytes> image;
  if (server) {
    const auto& images = server->*list;
    const auto found = std::find_if(images.begin(), images.end(), [&](const Emoji& e) { return e.id == id; });
    if (found != images.end()) image = found->image;
  }
  return image_answer(image);
}

// Signed by the account's identity key; an account that still owns servers must hand them on
// first. Its name stays reserved afterwards.
Answer delete_account(Call& call) {
  User& user = call.user();
  const auto signature = fields::base64(call.json(), "signature", 64);
  // The signed statement is built from the account's own id, so a signature made for another
  // account does not fit. A bearer token alone is not enough to delete an account.
  if (!signature_valid(user.identity_key, common::account_delete_statement(user.id), signature)) refuse(403, "bad_signature");
  State& state = call.node.state;
  if (std::any_of(state.servers.begin(), state.servers.end(), [&](const auto& s) { return s.second.owner == user.id; })) {
    refuse(409, "owns_servers");
  }
  // Last step, after both refusals had their chance, so a refused deletion changes nothing. `user`
  // refers into the state and must not be used after this call.
  state.remove_account(user.id);
  return no_content();
}

Answer turn_config(Call& call) {
  call.user();
  const auto& turn = call.node.state.turn;
  if (!turn) refuse(404, "not_configured");
  return json_answer({{"stun_urls", turn->stun_urls},
                      {"turn_url", turn->turn_url},
                      {"username", turn->username},
                      {"credential", turn->credential}});
}

}  // namespace

// Captures are numbered from zero in pattern order, and the handlers read them by that index, so a
// pattern and its handler must change together. "/v1/users/display_name" and
// "/v1/users/{}/display_name" differ in their number of segments and cannot be taken for each
// other.
void add_account_routes(Router& router) {
  router.add("POST", "/v1/blocks", block);
  router.add("GET", "/v1/blocks", blocks);
  router.add("DELETE", "/v1/blocks/{}", unblock);
  router.add("GET", "/v1/users/{}/display_name", display_name);
  router.add("POST", "/v1/users/display_names", display_names);
  router.add("PUT", "/v1/users/display_name", set_display_name);
  router.add("GET", "/v1/account/dnd", dnd);
  router.add("PUT", "/v1/account/dnd", set_dnd);
  router.add("GET", "/v1/avatars/users/{}", user_avatar);
  router.add("PUT", "/v1/avatars/users", set_user_avatar);
  router.add("DELETE", "/v1/avatars/users", remove_user_avatar);
  router.add("GET", "/v1/avatars/servers/{}", server_avatar);
  router.add("PUT", "/v1/avatars/servers/{}", set_server_avatar);
  router.add("DELETE", "/v1/avatars/servers/{}", remove_server_avatar);
  // A handler receives only the call, so the lambda fixes which list custom_image searches.
  router.add("GET", "/v1/emojis/{}", [](Call& call) { return custom_image(call, &Server::emojis); });
  router.add("GET", "/v1/stickers/{}", [](Call& call) { return custom_image(call, &Server::stickers); });
  router.add("POST", "/v1/account/delete", delete_account);
  router.add("GET", "/v1/voice/turn_config", turn_config);
}

}  // namespace tirna::testnode
