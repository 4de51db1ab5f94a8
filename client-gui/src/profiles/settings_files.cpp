#include "profiles/settings_files.hpp"

#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "profiles/profile_paths.hpp"
#include "tirna/common/unicode_text.hpp"

namespace tirna::gui {

namespace {

namespace fs = std::filesystem;
using core::voice::MediaQuality;

std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

bool write_text(const fs::path& path, std::string_view text) {
  fs::path temporary = path;
  temporary += ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(temporary, path, ec);
  if (ec) fs::remove(temporary, ec);
  return !ec;
}

fs::path appearance_path(std::string_view profile) { return profile_dir(profile) / "appearance.json"; }

template <class T>
std::optional<T> member(const std::optional<nlohmann::json>& object, std::string_view key) {
  if (!object) return std::nullopt;
  auto it = object->find(key);
  if (it == object->end()) return std::nullopt;
  if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) return std::nullopt;
  } else {
    if (!it->is_string()) return std::nullopt;
  }
  return it->template get<T>();
}

std::mutex slot_mutex;
std::optional<std::string> slot_value;

}  // namespace

std::optional<nlohmann::json> read_json_object(const fs::path& path) {
  auto text = read_text(path);
  if (!text) return std::nullopt;
  auto value = nlohmann::json::parse(*text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

bool write_json_file(const fs::path& path, const nlohmann::json& value) { return write_text(path, value.dump()); }

bool settings_file_damaged(const fs::path& path) {
  std::error_code ec;
  const bool present = fs::exists(path, ec) || ec;
  return present && !read_json_object(path);
}

Appearance read_appearance(std::string_view profile_name) {
  // Each key is read from the file anew, so a key read from an unusable file gets its default.
  Appearance out;
  const fs::path path = appearance_path(profile_name);
  if (auto palette = member<std::string>(read_json_object(path), "palette")) out.palette = *palette;
  out.notify = member<bool>(read_json_object(path), "notify").value_or(true);
  out.notify_text = member<bool>(read_json_object(path), "notify_text").value_or(false);
  out.link_preview = member<bool>(read_json_object(path), "link_preview").value_or(false);
  out.voice_encrypted_default = member<bool>(read_json_object(path), "voice_encrypted_default");
  return out;
}

void save_appearance(std::string_view profile_name, std::string_view key, const nlohmann::json& value) {
  const fs::path path = appearance_path(profile_name);
  nlohmann::json object = read_json_object(path).value_or(nlohmann::json::object());
  object[std::string(key)] = value;
  write_json_file(path, object);
}

MediaQuality quality_from_name(const nlohmann::json* value) {
  if (value && value->is_string()) {
    const auto& name = value->get_ref<const std::string&>();
    if (name == "low") return MediaQuality::Low;
    if (name == "high") return MediaQuality::High;
  }
  return MediaQuality::Medium;
}

std::string_view quality_name(MediaQuality quality) {
  switch (quality) {
    case MediaQuality::Low: return "low";
    case MediaQuality::High: return "high";
    case MediaQuality::Medium: break;
  }
  return "medium";
}

Qualities read_quality(std::string_view profile_name) {
  Qualities out;
  auto object = read_json_object(profile_dir(profile_name) / "quality.json");
  if (!object) return out;
  auto field = [&](const char* key) -> const nlohmann::json* {
    auto it = object->find(key);
    return it == object->end() ? nullptr : &*it;
  };
  out.video = quality_from_name(field("video"));
  out.audio = quality_from_name(field("audio"));
  return out;
}

void save_quality() {
  auto profile = profile_slot();
  if (!profile) return;
  nlohmann::json object = {{"audio", quality_name(core::voice::audio_quality())},
                           {"video", quality_name(core::voice::video_quality())}};
  write_json_file(profile_dir(*profile) / "quality.json", object);
}

core::audio::SelectedDevices read_audio_devices(std::string_view profile_name) {
  core::audio::SelectedDevices out;
  auto object = read_json_object(profile_dir(profile_name) / "audio-devices.json");
  if (!object) return out;
  auto device = [&](const char* key) -> std::optional<std::optional<std::string>> {
    auto it = object->find(key);
    if (it == object->end() || it->is_null()) return std::optional<std::string>{};
    if (!it->is_string()) return std::nullopt;
    return std::optional<std::string>(it->get<std::string>());
  };
  auto input = device("input");
  auto output = device("output");
  if (!input || !output) return out;
  out.input = std::move(*input);
  out.output = std::move(*output);
  return out;
}

void save_audio_devices(std::string_view profile_name, const core::audio::SelectedDevices& devices) {
  auto name_or_null = [](const std::optional<std::string>& name) { return name ? nlohmann::json(*name) : nlohmann::json(nullptr); };
  nlohmann::json object = {{"input", name_or_null(devices.input)}, {"output", name_or_null(devices.output)}};
  write_json_file(profile_dir(profile_name) / "audio-devices.json", object);
}

std::optional<std::string> read_language_file() {
  auto text = read_text(language_file_path());
  if (!text) return std::nullopt;
  return std::string(common::trim_white_space(*text));
}

void save_language_file(std::string_view code) {
  std::error_code ec;
  fs::create_directories(profiles_root(), ec);
  write_text(language_file_path(), code);
}

void set_profile_slot(std::string profile_name) {
  std::lock_guard lock(slot_mutex);
  slot_value = std::move(profile_name);
}

std::optional<std::string> profile_slot() {
  std::lock_guard lock(slot_mutex);
  return slot_value;
}

}  // namespace tirna::gui
