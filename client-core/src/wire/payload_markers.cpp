/*
 * Reads the small JSON records that mark edits, replies, deletions and reactions, and also a saved
 * choice of audio devices. Each reader applies one field table to the whole text. Success means
 * only that the text fits that table: kind is read but not compared with an expected value, so
 * that comparison is left to the caller, unlike in payload_record::recognise.
 */
#include "tirna/core/wire/payload_markers.hpp"

#include "tirna/common/json/record.hpp"

namespace tirna::common::json {

using namespace tirna::core;

template <>
struct Record<EditMarker> {
  static constexpr std::string_view name = "EditMarker";
  static constexpr auto fields = std::tuple{
      field("kind", &EditMarker::kind),
      field("message_id", &EditMarker::message_id),
      field("text", &EditMarker::text),
  };
};

template <>
struct Record<ReplyMarker> {
  static constexpr std::string_view name = "ReplyMarker";
  // The target is named "reply_to" here and "message_id" in the other markers, so an edit does not
  // fit this table even though both carry kind and text.
  static constexpr auto fields = std::tuple{
      field("kind", &ReplyMarker::kind),
      field("reply_to", &ReplyMarker::reply_to),
      field("text", &ReplyMarker::text),
  };
};

template <>
struct Record<DeleteMarker> {
  static constexpr std::string_view name = "DeleteMarker";
  // The false default lets a marker without "moderated" count as an ordinary deletion.
  static constexpr auto fields = std::tuple{
      field("kind", &DeleteMarker::kind),
      field("message_id", &DeleteMarker::message_id),
      field("moderated", &DeleteMarker::moderated, defaults_to(false)),
  };
};

template <>
struct Record<ReactionMarker> {
  static constexpr std::string_view name = "ReactionMarker";
  static constexpr auto fields = std::tuple{
      field("kind", &ReactionMarker::kind),
      field("message_id", &ReactionMarker::message_id),
      field("emoji", &ReactionMarker::emoji),
      field("add", &ReactionMarker::add),
  };
};

// Holds just the kind, so a caller can learn which marker a text claims to be before choosing a
// fuller reader.
template <>
struct Record<KindOnly> {
  static constexpr std::string_view name = "KindOnly";
  static constexpr auto fields = std::tuple{field("kind", &KindOnly::kind)};
};

// Not a marker: it has no kind, so the caller must already know that the bytes hold saved audio
// devices.
template <>
struct Record<SavedAudioDevices> {
  static constexpr std::string_view name = "Saved";
  static constexpr auto fields = std::tuple{
      field("input", &SavedAudioDevices::input),
      field("output", &SavedAudioDevices::output),
  };
};

}  // namespace tirna::common::json

namespace tirna::core {

using common::json::Input;
using common::json::read;

common::Result<EditMarker> read_edit_marker(Input text) { return read<EditMarker>(text); }
common::Result<ReplyMarker> read_reply_marker(Input text) { return read<ReplyMarker>(text); }
common::Result<DeleteMarker> read_delete_marker(Input text) { return read<DeleteMarker>(text); }
common::Result<ReactionMarker> read_reaction_marker(Input text) { return read<ReactionMarker>(text); }
common::Result<KindOnly> read_kind_only(Input text) { return read<KindOnly>(text); }
common::Result<SavedAudioDevices> read_saved_audio_devices(Input bytes) { return read<SavedAudioDevices>(bytes); }

}  // namespace tirna::core
