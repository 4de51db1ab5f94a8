// One fuzz input through one reader of the node's replies and events: the first byte picks the
// reader, the rest is the body. Any crash or sanitizer report is a finding.
//
// The readers the JSON harness already calls are left to it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "net/body_text.hpp"
#include "net/refusal_body.hpp"
#include "net/unicode_space.hpp"
#include "requests/frame.hpp"
#include "session/payload_text.hpp"
#include "tirna/common/json/value.hpp"
#include "tirna/core/files/blob_error.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/core/session/notifications.hpp"
#include "tirna/core/wire/calls.hpp"
#include "tirna/core/wire/devices.hpp"
#include "tirna/core/wire/history_files.hpp"
#include "tirna/core/wire/members.hpp"
#include "tirna/core/wire/messages.hpp"
#include "tirna/core/wire/moderation.hpp"
#include "tirna/core/wire/payload_markers.hpp"
#include "tirna/core/wire/server_content.hpp"
#include "tirna/core/wire/servers.hpp"
#include "tirna/core/wire/sign_in.hpp"

namespace {

using namespace tirna::core;
using Reader = void (*)(std::string_view body);

// Taking the reader as a template argument turns it into a plain function of type Reader. Readers
// with different result types can then share one table, because the result is dropped here.
template <auto read>
void reply(std::string_view body) {
  (void)read(body);
}

// A reply the program reads as JSON without a record of its own (POST /admin/raw and the like):
// decoded from a charset first, as raw_request reads it.
void raw_reply(std::string_view body) {
  // The body's own first byte picks the type, so the fuzzer can vary charset and text together:
  // 'a' is 97, and 97 % 5 is 2, the UTF-16BE entry. The entries mix letter case, a quoted charset
  // and one with nothing after the equals sign.
  static constexpr std::string_view content_types[] = {
      "application/json", "application/json; charset=utf-16le", "text/plain; charset=UTF-16BE",
      "application/json; charset=\"iso-8859-1\"", "application/json; charset="};
  // Picking a type uses up one byte, so an empty body has nothing to choose with.
  if (body.empty()) return;
  const auto type = content_types[static_cast<unsigned char>(body[0]) % std::size(content_types)];
  body.remove_prefix(1);
  const std::string text = net_detail::body_text(tirna::common::as_bytes(body), type);
  // Tested after decoding, since whether the text is blank depends on the charset. Blank text
  // never reaches the JSON parser.
  if (net_detail::trim_unicode_space(text).empty()) return;
  (void)tirna::common::json::json_value_from_str(text);
}

// The same bytes go through two readers of refusals: the general one, and the one that looks for a
// size limit in a 413 error.
void refusal(std::string_view body) {
  (void)net_detail::read_refusal_body(body);
  (void)too_large_megabytes(HttpError(413, std::string(body)), 200'000'000);
}

// Only a body that fails to parse goes further, so that building the error message from the
// parser's error is exercised too. The path is just a fixed label for that call.
void frame_reply(std::string_view body) {
  if (auto value = request_frame::read_json_value(body); !value) {
    (void)request_frame::decoding_error("/v1/x", std::move(value).error());
  }
}

void payload(std::string_view body) {
  (void)session_detail::payload_kind(body);
  (void)session_detail::written_text(body);
}

void event(std::string_view frame) { (void)conversation_in_frame(frame); }

// The position in this table is part of the input format, as the first byte modulo the table's
// size is the index. With 60 entries, byte 57 and byte 117 both reach raw_reply. Reordering
// entries gives saved inputs another reader, and even appending one changes the modulo: byte 60
// now wraps to the first entry but would then select the new one. One byte can address at most 256
// entries.
constexpr Reader readers[] = {
    reply<read_my_devices>,
    reply<read_user_devices>,
    reply<read_mod_log>,
    reply<read_reports>,
    reply<read_server_summaries>,
    reply<read_my_server_authority>,
    reply<read_member_authority>,
    reply<read_server_roles>,
    reply<read_created_role_id>,
    reply<read_server_members>,
    reply<read_server_bans>,
    reply<read_server_invites>,
    reply<read_server_invite_id>,
    reply<read_channels>,
    reply<read_categories>,
    reply<read_server_emojis>,
    reply<read_server_join_requests>,
    reply<read_members_with_roles>,
    reply<read_join_requests>,
    reply<read_blocked_users>,
    reply<read_notification_levels>,
    reply<read_mass_mention_check>,
    reply<read_member_role>,
    reply<read_my_role>,
    reply<read_typing_users>,
    reply<read_presence_users>,
    reply<read_conversation_invite_id>,
    reply<read_voice_encrypted>,
    reply<read_voice_unencrypted_conversations>,
    reply<read_display_name>,
    reply<read_set_display_name>,
    reply<read_login_challenge>,
    reply<read_login_token>,
    reply<read_token>,
    reply<read_key_changes>,
    reply<read_oprf_evaluated>,
    reply<read_identity_pubkey>,
    reply<read_identity_exists>,
    reply<read_pending_welcomes>,
    reply<read_message_id>,
    reply<read_message_id_alt>,
    reply<read_group_info>,
    reply<read_id_list>,
    reply<read_moderated_deletes>,
    reply<read_pinned_message>,
    reply<read_turn_config>,
    reply<read_sdp_answer>,
    reply<read_image_b64>,
    reply<read_created_blob>,
    reply<read_edit_marker>,
    reply<read_reply_marker>,
    reply<read_reaction_marker>,
    reply<read_kind_only>,
    reply<read_saved_audio_devices>,
    reply<read_history_kind>,
    event,
    refusal,
    raw_reply,
    frame_reply,
    payload,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // A one-byte input gives an empty body, which readers must accept. The view has no terminating
  // zero, so they must go by its length.
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The index is always in range, so no input is wasted on an unknown selector.
  readers[data[0] % std::size(readers)](body);
  return 0;
}
