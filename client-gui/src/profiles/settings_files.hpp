#pragma once
// A profile's small settings files ("appearance.json", "quality.json", "audio-devices.json") and the
// shared "language.txt". A missing or damaged file gives defaults; a failed write is ignored. Files
// are written compactly with sorted keys, to a temporary file that is then renamed over the old
// one, so a write cut short never leaves half a file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tirna/core/audio/device_choice.hpp"
#include "tirna/core/voice/media_quality.hpp"

namespace tirna::gui {

// The object in the file; none when the file is missing, unreadable, not JSON, not an object or
// followed by anything but white space.
std::optional<nlohmann::json> read_json_object(const std::filesystem::path& path);
// Compact, keys in byte order, through a temporary file and a rename; false when it failed.
bool write_json_file(const std::filesystem::path& path, const nlohmann::json& value);

// The settings files of a profile, by name.
inline constexpr std::string_view kSettingsFileNames[] = {"appearance.json", "quality.json", "audio-devices.json"};
// Whether the file is there but cannot be used (unreadable, not JSON, not an object).
bool settings_file_damaged(const std::filesystem::path& path);

struct Appearance {
  std::string palette = "classic";
  bool notify = true;
  bool notify_text = false;
  bool link_preview = false;
  std::optional<bool> voice_encrypted_default;
};

Appearance read_appearance(std::string_view profile_name);
// Sets one key of "appearance.json", keeping every other key (unknown ones too). A damaged file
// gave defaults when read, so the write starts from an empty object: keeping it would lose this
// and every later change.
void save_appearance(std::string_view profile_name, std::string_view key, const nlohmann::json& value);

struct Qualities {
  core::voice::MediaQuality video = core::voice::MediaQuality::Medium;
  core::voice::MediaQuality audio = core::voice::MediaQuality::Medium;
};
core::voice::MediaQuality quality_from_name(const nlohmann::json* value);
std::string_view quality_name(core::voice::MediaQuality quality);
Qualities read_quality(std::string_view profile_name);
// Writes the calls layer's current qualities into the profile of the profile slot; nothing when
// no one has signed in yet.
void save_quality();

core::audio::SelectedDevices read_audio_devices(std::string_view profile_name);
void save_audio_devices(std::string_view profile_name, const core::audio::SelectedDevices& devices);

// The trimmed text of "language.txt"; none when it cannot be read.
std::optional<std::string> read_language_file();
// Creates the profiles folder when missing and writes the bare code.
void save_language_file(std::string_view code);

// The profile signed in last: set at every sign-in, read by save_quality.
void set_profile_slot(std::string profile_name);
std::optional<std::string> profile_slot();

}  // namespace tirna::gui
