#pragma once
// The payloads that change or annotate an earlier message: an edit, a reply, a deletion and a
// reaction, each a compact JSON object whose first key names its kind. They travel as ordinary
// conversation messages.

#include <cstdint>
#include <string>
#include <string_view>

namespace tirna::backend {

inline constexpr std::string_view kEditKind = "tirna.edit.v1";
inline constexpr std::string_view kReplyKind = "tirna.reply.v1";
inline constexpr std::string_view kDeleteKind = "tirna.delete.v1";
inline constexpr std::string_view kReactionKind = "tirna.reaction.v1";

// {"kind","message_id","text"}.
std::string edit_payload(std::int64_t message_id, std::string_view text);
// {"kind","reply_to","text"}.
std::string reply_payload(std::int64_t reply_to, std::string_view text);
// {"kind","message_id"}: never "moderated", which only a moderator's deletion carries.
std::string delete_payload(std::int64_t message_id);
// {"kind","message_id","emoji","add"}.
std::string reaction_payload(std::int64_t message_id, std::string_view emoji, bool add);

}  // namespace tirna::backend
