/*
 * Builds the signed-in window's state from a profile's settings files and keeps some of its texts
 * current. make_ui_state passes device, quality and profile values to process-wide setters, then
 * fills a fresh UiState. The set_status overloads decide whether the status line can be translated
 * later: one keeps the message, the other drops it. follow_language relies on that, and on
 * texts_language, to render the kept texts again.
 */
#include "state/ui_state.hpp"

#include <algorithm>

#include "profiles/profile_paths.hpp"
#include "profiles/settings_files.hpp"
#include "tirna/core/audio/device_choice.hpp"
#include "tirna/core/voice/media_quality.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/audio/device.hpp"

namespace tirna::gui {

std::unique_ptr<UiState> make_ui_state(std::string username, std::string profile_name, Uuid user_id,
                                       std::vector<core::StoredConversation> conversations, MonoTime now) {
  // The process-wide values first: they hold even if the caller drops the state.
  auto devices = read_audio_devices(profile_name);
  core::audio::set_selected_devices(std::move(devices.input), std::move(devices.output));
  const Appearance appearance = read_appearance(profile_name);
  set_profile_slot(profile_name);
  const Qualities qualities = read_quality(profile_name);
  core::voice::set_video_quality(qualities.video);
  core::voice::set_audio_quality(qualities.audio);

  auto state = std::make_unique<UiState>();
  set_status(*state, common::Error::message("gui-app-new-1", {{"username", username}}), false);
  state->texts_language = std::string(i18n::current_language());
  state->my_address = username;
  state->display_names.emplace(username, std::string(i18n::tr("gui-self-notes-label")));
  state->palette = palette_named(appearance.palette);
  state->notify = appearance.notify;
  state->notify_text = appearance.notify_text;
  state->link_preview = appearance.link_preview;
  state->voice_encrypted_default = appearance.voice_encrypted_default;
  // The opposite of the stored choice, and false when none is stored: a stored false gives true
  // here, while a stored true or no value gives false.
  state->voice_unencrypted_default = appearance.voice_encrypted_default ? !*appearance.voice_encrypted_default : false;
  // A damaged settings file gave defaults above; the problem report says so, once per sign-in.
  for (const std::string_view file : kSettingsFileNames) {
    const auto path = profile_dir(profile_name) / file;
    if (settings_file_damaged(path))
      state->error_log.push_back({std::chrono::system_clock::now(),
                                  i18n::format_message(i18n::current_language(), "gui-settings-file-damaged",
                                                       {{"file", path.string()}})});
  }
  // Must read the list before it is moved into the state below.
  state->help_open = conversations.empty();
  state->last_activity_poll = now;
  state->read_clipboard_image = [] { return gui::read_clipboard_image(); };
  state->list_audio_devices = [](std::vector<std::string>& inputs, std::vector<std::string>& outputs) {
    // PortAudio reads the devices when it starts, so it is started anew for a headset plugged in
    // since; not while a call or a voice note plays.
    (void)platform::audio::portaudio_host().rescan();
    inputs = core::audio::input_device_names();
    outputs = core::audio::output_device_names();
  };
  // The parameters are moved only here because the status text, my_address, the display name and
  // the settings paths above still read them.
  state->username = std::move(username);
  state->profile_name = std::move(profile_name);
  state->user_id = user_id;
  state->conversations = std::move(conversations);
  return state;
}

void add_timeline_note(UiState& state, const Uuid& conversation, std::int64_t message_id, std::string text) {
  auto& notes = state.timeline_notes[conversation];
  for (const auto& [id, note] : notes)
    if (id == message_id && note == text) return;
  // The first note with a greater id marks the place, so equal ids keep their order of arrival:
  // with ids 3, 5, 8, a new 5 goes just before 8. The search needs the list sorted, which
  // inserting here preserves.
  auto at = std::upper_bound(notes.begin(), notes.end(), message_id,
                             [](std::int64_t id, const auto& note) { return id < note.first; });
  notes.emplace(at, message_id, std::move(text));
}

void set_status(UiState& state, std::string text, bool is_error) {
  state.status = std::move(text);
  state.status_is_error = is_error;
  // Without this, a later change of language would replace the plain text with an older message.
  state.status_message.reset();
}

void set_status(UiState& state, common::Error message, bool is_error) {
  // Rendered before the message is moved away below.
  state.status = message.text();
  state.status_is_error = is_error;
  state.status_message = std::move(message);
}

void follow_language(UiState& state) {
  const std::string_view language = i18n::current_language();
  // Nothing is rendered again until the language differs from that of the kept texts.
  if (state.texts_language == language) return;
  state.texts_language = std::string(language);
  // Same key as in make_ui_state, so the old label is overwritten.
  state.display_names[state.username] = std::string(i18n::tr("gui-self-notes-label"));
  if (state.status_message) state.status = state.status_message->text();
}

}  // namespace tirna::gui
