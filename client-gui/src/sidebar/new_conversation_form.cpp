/*
 * Each frame draws the form from fields in UiState and turns clicks into backend commands. The
 * typed names are trimmed and compared with the last stored answer, which picks the status mark
 * and decides whether Create is enabled. Later in the same frame the pause check may send a new
 * lookup; its answer is seen here once it is in user_lookup.
 */
#include "sidebar/new_conversation_form.hpp"

#include <algorithm>

#include "app/looks.hpp"
#include "tirna/common/unicode_text.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/clock.hpp"
#include "tirna/platform/ui/text_field.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {
namespace {

namespace ui = platform::ui;
using backend::BackendCommand;

// The lookup, the comparison with its answer and the created conversation share this trimming, so
// they agree on one string.
std::string trimmed_names(const UiState& state) { return std::string(common::trim_white_space(state.new_conversation_names)); }

// Unknown covers two cases: an edited, non-blank name still waiting for its answer gets the
// spinner, and otherwise the mark's place stays blank.
void render_status(const UiState& state, LookupState lookup, const std::string& trimmed) {
  if (lookup == LookupState::Missing) {
    ui::hover_text(ui::label("❌", looks::colored(ui::rgb(0xE67878))), i18n::tr("gui-app-render-new-conversation-form-5"));
  } else if (lookup == LookupState::Exists) {
    ui::hover_text(ui::label("✅", looks::colored(ui::rgb(0x6EC878))), i18n::tr("gui-app-render-new-conversation-form-4"));
  } else if (!trimmed.empty() && state.new_conversation_edited_at) {
    ui::spinner();
  } else {
    ui::space(22);
  }
}

void render_name_row(UiState& state, float width, const CommandSender& send) {
  ui::horizontal([&] {
    ui::TextFieldOptions field;
    field.hint = i18n::tr("gui-app-render-new-conversation-form-3");
    // Leaves 110 for the mark and the button: a width of 300 gives 190, while 120 would give 10
    // and is raised to 40.
    field.width = std::max(width - 110, 40.0f);
    field.height = 26;
    if (ui::text_field("new-conversation-names", state.new_conversation_names, field).changed)
      state.new_conversation_edited_at = ui::clock().now();
    const std::string trimmed = trimmed_names(state);
    // Read after the field has taken this frame's input, so an edit drops the old mark at once.
    const LookupState lookup = lookup_state(state, trimmed);
    render_status(state, lookup, trimmed);
    ui::ButtonLook create;
    create.min_size = {80, 26};
    // A known miss blocks Create, but a pending answer does not.
    create.enabled = !trimmed.empty() && lookup != LookupState::Missing;
    if (ui::button(i18n::tr("gui-app-render-new-conversation-form-6"), create).clicked) create_conversation(state, send);
  });
}

void render_join_row(UiState& state, float width, const CommandSender& send) {
  ui::horizontal([&] {
    ui::TextFieldOptions field;
    field.hint = i18n::tr("gui-app-render-new-conversation-form-13");
    field.width = width - 90;
    field.height = 24;
    ui::text_field("join-input", state.join_input, field);
    ui::ButtonLook open;
    open.min_size = {80, 24};
    if (ui::button(i18n::tr("gui-app-render-new-conversation-form-14"), open).clicked) open_join_input(state, send);
  });
}

}  // namespace

LookupState lookup_state(const UiState& state, std::string_view trimmed) {
  // A late answer for "ann" counts as Unknown once the text is "anna".
  if (!state.user_lookup || state.user_lookup->first != trimmed) return LookupState::Unknown;
  return state.user_lookup->second ? LookupState::Exists : LookupState::Missing;
}

void look_up_after_pause(UiState& state, MonoTime now, const CommandSender& send) {
  const std::string trimmed = trimmed_names(state);
  // Remembering the last name sent keeps later frames from repeating the lookup while the text
  // stands.
  if (trimmed.empty() || state.user_lookup_sent == trimmed || !state.new_conversation_edited_at) return;
  if (now - *state.new_conversation_edited_at < kLookupPause) return;
  state.user_lookup_sent = trimmed;
  send(BackendCommand::LookupUser{trimmed});
}

void create_conversation(UiState& state, const CommandSender& send) {
  // Goes first because the lines below clear what it reads. Blank names are kept out by the
  // disabled button, not here.
  send(BackendCommand::StartConversation{trimmed_names(state), !state.new_conversation_unencrypted});
  state.new_conversation_names.clear();
  state.new_conversation_edited_at.reset();
  state.user_lookup_sent.reset();
  state.user_lookup.reset();
  // The next form starts from the user's own default, or the node's if unset; a default of
  // encrypted leaves the box unticked.
  state.new_conversation_unencrypted = !state.voice_encrypted_default.value_or(state.node_voice_encrypted_default);
  state.new_conversation_open = false;
}

void open_join_input(UiState& state, const CommandSender& send) {
  if (common::trim_white_space(state.join_input).empty()) return;
  send(BackendCommand::OpenLink{std::exchange(state.join_input, {})});
}

void render_new_conversation_form(UiState& state, const CommandSender& send) {
  const float width = ui::available_size().x;
  ui::label(i18n::tr("gui-app-render-new-conversation-form-1"));
  ui::label(i18n::tr("gui-app-render-new-conversation-form-2"), looks::text(ui::Tone::Weak));
  render_name_row(state, width, send);
  ui::hover_text(ui::checkbox(i18n::tr("gui-app-render-new-conversation-form-7"), state.new_conversation_unencrypted),
                 i18n::tr("gui-app-render-new-conversation-form-8"));
  const ui::Response saved = ui::button(i18n::tr("gui-app-render-new-conversation-form-9"));
  ui::hover_text(saved, i18n::tr("gui-app-render-new-conversation-form-10"));
  if (saved.clicked) {
    // The peer is the user's own account, and the conversation is encrypted whatever the checkbox
    // says.
    send(BackendCommand::StartConversation{state.username, true});
    state.new_conversation_open = false;
  }
  // Runs after the name row, so names just sent by Create are already cleared and are not looked
  // up.
  look_up_after_pause(state, ui::clock().now(), send);
  ui::separator();
  ui::hover_text(ui::label(i18n::tr("gui-app-render-new-conversation-form-11")),
                 i18n::tr("gui-app-render-new-conversation-form-12"));
  render_join_row(state, width, send);
}

}  // namespace tirna::gui
