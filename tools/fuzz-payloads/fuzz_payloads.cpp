// One fuzz input, a peer's decrypted message text, through every reader of the payloads peers
// send. Any crash, sanitizer report or broken property below is a finding.
//
// Properties: a payload read as a file reference, forward, sticker or voice-mode note is written
// back by our own writer and reads again to the same fields; a text that mentions anybody holds
// an "@".

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tirna/common/mention.hpp"
#include "tirna/core/wire/file_ref.hpp"
#include "tirna/core/wire/forwarded.hpp"
#include "tirna/core/wire/sticker.hpp"
#include "tirna/core/wire/voice_mode_note.hpp"

namespace {

using namespace tirna::core;

void require(bool property) {
  if (!property) std::abort();
}

bool same(const FileRef& a, const FileRef& b) {
  return a.kind == b.kind && a.blob_id == b.blob_id && a.key == b.key && a.name == b.name && a.mime == b.mime &&
         a.size == b.size && a.thumb == b.thumb;
}

void check_file_ref(std::string_view text) {
  if (const auto file = parse_file_ref(text)) {
    const auto again = parse_file_ref(encode_file_ref(*file));
    require(again && same(*again, *file));
    (void)file->thumb_bytes();
  }
  (void)attached_file_ref(text);
  (void)legacy_attachment_kind(text);
}

void check_forwarded(std::string_view text) {
  const auto forwarded = parse_forwarded(text);
  if (!forwarded) return;
  const auto again = parse_forwarded(encode_forwarded(*forwarded));
  require(again && again->from == forwarded->from && again->inner == forwarded->inner);
}

void check_sticker(std::string_view text) {
  const auto sticker = parse_sticker(text);
  if (!sticker || !sticker->server) return;
  const auto again = parse_sticker(sticker_payload(*sticker->server, sticker->id, sticker->name));
  require(again && again->id == sticker->id && again->server == sticker->server && again->name == sticker->name);
}

void check_voice_mode_note(std::string_view text) {
  const auto note = parse_voice_mode_note(text);
  if (!note) return;
  const auto again = parse_voice_mode_note(encode_voice_mode_note(*note));
  require(again && again->encrypted == note->encrypted);
}

// The name mentioned is the first line, the message the rest.
void check_mentions(std::string_view input) {
  const auto line_end = input.find('\n');
  const std::string_view name = line_end == std::string_view::npos ? "ann" : input.substr(0, line_end);
  const std::string_view text = line_end == std::string_view::npos ? input : input.substr(line_end + 1);
  const bool sign = tirna::common::has_mention_sign(text);
  require(!tirna::common::mentions_user(text, name) || sign);
  require(!tirna::common::mentions_everyone(text) || sign);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_file_ref(text);
  check_forwarded(text);
  check_sticker(text);
  check_voice_mode_note(text);
  check_mentions(text);
  return 0;
}
