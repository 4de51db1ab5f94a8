#include "tasks/control_payloads.hpp"

#include <nlohmann/json.hpp>

namespace tirna::backend {
namespace {

using Ordered = nlohmann::ordered_json;

// Compact, keys in the order they were put in; bytes that are not UTF-8 become U+FFFD rather
// than failing the send.
std::string dump(const Ordered& object) { return object.dump(-1, ' ', false, Ordered::error_handler_t::replace); }

}  // namespace

std::string edit_payload(std::int64_t message_id, std::string_view text) {
  Ordered object;
  object["kind"] = kEditKind;
  object["message_id"] = message_id;
  object["text"] = text;
  return dump(object);
}

std::string reply_payload(std::int64_t reply_to, std::string_view text) {
  Ordered object;
  object["kind"] = kReplyKind;
  object["reply_to"] = reply_to;
  object["text"] = text;
  return dump(object);
}

std::string delete_payload(std::int64_t message_id) {
  Ordered object;
  object["kind"] = kDeleteKind;
  object["message_id"] = message_id;
  return dump(object);
}

std::string reaction_payload(std::int64_t message_id, std::string_view emoji, bool add) {
  Ordered object;
  object["kind"] = kReactionKind;
  object["message_id"] = message_id;
  object["emoji"] = emoji;
  object["add"] = add;
  return dump(object);
}

}  // namespace tirna::backend
