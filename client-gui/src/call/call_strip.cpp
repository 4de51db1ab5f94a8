/*
 * Draws the strip that shows who is in a conversation's call. With a room record for this
 * conversation it shows live participants, whose levels drive the marks and whose gains the volume
 * popup can change; without one it lists the names from recent_users. The encryption pill closes
 * the strip in both cases.
 */
#include "call/call_strip.hpp"

#include "call/call_layout.hpp"
#include "call/participant_volume.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/painter.hpp"
#include "tirna/platform/ui/style.hpp"
#include "tirna/platform/ui/widgets.hpp"
#include "widgets/voice_mark.hpp"

namespace tirna::gui {
namespace {

namespace ui = platform::ui;

const ui::Color kSpeakingText = ui::rgb(0x4FAE4E);

void dot() { ui::label("·"); }

// Takes the participant by reference because the popup's slider writes the new gain into it, and
// volume_suffix then shows that gain in the strip.
void render_participant(backend::RoomParticipant& p, UuidMap<float>& volumes_set, const CallNames& names,
                        const CommandSender& send) {
  dot();
  const std::string name = member_name(names, p.user_id);
  ui::ButtonLook look;
  look.frame = false;
  // The level counts only while the voice was heard recently, so an old loud level does not keep
  // the name highlighted.
  if (p.heard_recently && is_speaking(p.level)) {
    look.text_color = kSpeakingText;
    look.text.tone = ui::Tone::Strong;
  }
  const ui::Response r = ui::button(name + participant_call_mark(p) + volume_suffix(p.gain), look);
  ui::hover_text(r, i18n::tr("gui-room-volume-hint"));
  // The user id in the popup's id keeps the menus of two participants with the same name apart.
  ui::click_menu(r, "room-volume-" + p.user_id.to_string(),
                 [&] { render_participant_volume(name, p, volumes_set, send); });
}

void render_encryption_pill(bool encrypted) {
  dot();
  const ui::Color color = encrypted ? ui::style().hyperlink : calls_open_color();
  // Reserves a 15 × 15 square in the row, into which the icon is then painted directly in the
  // colour of the pill's text.
  const ui::Response square = ui::hit_area("call-strip-lock", {15, 15});
  paint_voice_mark_icon(ui::Painter::window(), square.rect, color, encrypted);
  ui::TextLook look;
  look.color = color;
  const ui::Response pill = ui::label(i18n::tr(encrypted ? "gui-voice-pill-on" : "gui-voice-pill-off"), look);
  ui::hover_text(pill, i18n::tr(encrypted ? "gui-voice-pill-on-hint" : "gui-voice-pill-off-hint"));
}

}  // namespace

std::string own_call_mark(bool joined, float own_level) {
  // Joining comes first: until then the level is ignored, even one above the speaking threshold.
  if (!joined) return " ⏳";
  return is_speaking(own_level) ? " 🎤" : "";
}

std::string participant_call_mark(const backend::RoomParticipant& p) {
  if (!p.heard_recently) return " ⏳";
  return is_speaking(p.level) ? " 🔊" : "";
}

bool strip_shows_encrypted(std::optional<bool> room_encrypted, bool conversation_encrypted) {
  // A reported false counts as known and wins over an encrypted conversation setting; the setting
  // is used just when the room has reported nothing.
  return room_encrypted ? *room_encrypted : conversation_encrypted;
}

void render_call_strip(UiState& state, const Uuid& conversation, const CallNames& names, const CommandSender& send) {
  // A room record of another conversation is treated as none, so the strip here falls back to the
  // list of recent users.
  CallView* room = state.room && state.room->conversation_id == conversation ? &*state.room : nullptr;
  std::vector<Uuid> present;
  if (const auto users = state.recent_users.find(conversation); users != state.recent_users.end())
    present = users->second;
  // Returns before the frame and the gap, so an idle conversation loses no height to the strip.
  if (!room && present.empty()) return;
  ui::FrameLook look;
  look.fill = ui::style().extreme_bg;
  look.margins = {8, 8, 5, 5};
  look.radius = ui::Corners::all(6);
  look.width = ui::available_size().x;
  ui::frame("call-strip", look, [&] {
    ui::horizontal([&] {
      ui::label(i18n::tr("gui-app-render-room-strip-1"));
      if (room) {
        ui::TextLook own;
        own.tone = ui::Tone::Strong;
        ui::label(i18n::format_message(i18n::current_language(), "gui-app-render-room-strip-2",
                                       {{"mic", own_call_mark(room->joined, room->metric)}}),
                  own);
        for (auto& p : room->participants) render_participant(p, room->volumes_set, names, send);
        // Being alone is stated only after joining; before that an empty list may just mean that
        // nobody has been reported yet.
        if (room->joined && room->participants.empty()) {
          ui::TextLook weak;
          weak.tone = ui::Tone::Weak;
          ui::label(i18n::tr("gui-app-render-room-strip-3"), weak);
        }
      } else {
        for (const Uuid& user : present) ui::label("· " + member_name(names, user));
      }
      render_encryption_pill(strip_shows_encrypted(room ? room->encrypted : std::nullopt,
                                                   !state.voice_unencrypted.contains(conversation)));
    });
  });
  ui::space(4);
}

}  // namespace tirna::gui
