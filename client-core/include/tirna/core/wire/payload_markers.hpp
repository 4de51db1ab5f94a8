#pragma once
// Markers inside decrypted message payloads, read whatever their `kind`: the caller compares the
// kind with the one it looks for and takes a reading error as "not this marker". Also the saved
// audio-device choice ("audio-devices.json").

#include <cstdint>
#include <optional>
#include <string>

#include "tirna/common/error.hpp"
#include "tirna/common/json/input.hpp"

namespace tirna::core {

struct EditMarker {
  std::string kind;
  std::int64_t message_id = 0;
  std::string text;
};

struct ReplyMarker {
  std::string kind;
  std::int64_t reply_to = 0;
  std::string text;
};

struct DeleteMarker {
  std::string kind;
  std::int64_t message_id = 0;
  bool moderated = false;  // false when absent
};

struct ReactionMarker {
  std::string kind;
  std::int64_t message_id = 0;
  std::string emoji;
  bool add = false;
};

struct KindOnly {
  std::string kind;
};

// The record "Saved" of "audio-devices.json"; none: no device chosen.
struct SavedAudioDevices {
  std::optional<std::string> input;
  std::optional<std::string> output;
};

common::Result<EditMarker> read_edit_marker(common::json::Input text);
common::Result<ReplyMarker> read_reply_marker(common::json::Input text);
common::Result<DeleteMarker> read_delete_marker(common::json::Input text);
common::Result<ReactionMarker> read_reaction_marker(common::json::Input text);
common::Result<KindOnly> read_kind_only(common::json::Input text);
common::Result<SavedAudioDevices> read_saved_audio_devices(common::json::Input bytes);

}  // namespace tirna::core
