/*
 * Draws an editable text box over the caller's own string and zeroes what a secret field left in
 * ImGui's edit state. The string itself serves as ImGui's edit buffer, grown by a resize callback
 * during the call and cut to the written length afterwards. The outcome goes into a Response and
 * an accessibility label. The context remembers the secret field that has focus, so the wipe can
 * run once that focus is gone; wipe_text_field_state wipes on demand.
 */
#include "tirna/platform/ui/text_field.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cstring>

#include "tirna/common/bytes.hpp"
#include "widget_support.hpp"

namespace tirna::platform::ui {
namespace {

int grow_string(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* text = static_cast<std::string*>(data->UserData);
    // Resizing may move the string's storage, so ImGui must be handed the new pointer or it would
    // go on writing into freed memory. BufTextLen leaves out the terminator, for which std::string
    // keeps its own extra byte.
    text->resize(std::size_t(data->BufTextLen));
    data->Buf = text->data();
  }
  return 0;
}

template <class T>
void wipe_vector(ImVector<T>& v) {
  // The whole capacity is zeroed, not just Size, since longer text from before may lie past the
  // end. This has to come before clear(), which frees the memory.
  if (v.Data) common::secure_zero(v.Data, std::size_t(v.Capacity) * sizeof(T));
  v.clear();
}

// Zeroes what lies past the first `used` elements of the vector's storage.
template <class T>
void wipe_tail(ImVector<T>& v, int used) {
  // Keeps the count below from going negative: with a capacity of 8, a used of 12 becomes 8 and
  // nothing is zeroed.
  used = std::max(0, std::min(used, v.Capacity));
  if (v.Data) common::secure_zero(v.Data + used, std::size_t(v.Capacity - used) * sizeof(T));
}

void wipe_undo(ImGuiInputTextState& state) {
  auto& undo = state.Stb.undostate;
  common::secure_zero(&undo, sizeof undo);
  // An empty redo stack is marked by these points standing at the end of their arrays, not at
  // zero, so the zeroed record needs them set again.
  undo.redo_point = STB_TEXTEDIT_UNDOSTATECOUNT;
  undo.redo_char_point = STB_TEXTEDIT_UNDOCHARCOUNT;
}

// Another field took over the toolkit's edit state from a secret one: what it did not overwrite
// (the buffers' tails, the undo history) still holds the secret.
void wipe_left_over(ImGuiInputTextState& state) {
  // The + 1 spares the terminator of the new field's text.
  wipe_tail(state.TextW, state.CurLenW + 1);
  wipe_tail(state.TextA, state.CurLenA + 1);
  wipe_tail(state.InitialTextA, state.InitialTextA.Size);
  wipe_undo(state);
}

void wipe_state(ImGuiInputTextState& state) {
  wipe_vector(state.TextW);
  wipe_vector(state.TextA);
  wipe_vector(state.InitialTextA);
  common::secure_zero(&state.Stb, sizeof state.Stb);  // the undo history lives in here
  state.CurLenA = state.CurLenW = 0;
  state.ID = 0;
}

}  // namespace

Response text_field(std::string_view id, std::string& text, const TextFieldOptions& options) {
  detail::before_item();
  detail::Context& c = detail::ctx();
  c.fonts.note(text);
  c.fonts.note(options.hint);
  detail::FontScope font(options.masked ? Face::Regular : Face::Regular, c.style().text_size(TextStyle::Body));
  const std::string name = "##" + std::string(id);
  const ImGuiID widget = detail::id_of(name);
  ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize;
  if (options.masked) flags |= ImGuiInputTextFlags_Password;
  const float width = options.width > 0 ? detail::px(options.width) : -FLT_MIN;
  // A text set by an assistive technology replaces the field's as if typed; the toolkit lets go of
  // the field first, or its edit buffer would write the old text back.
  bool edited = false;
  if (const auto set = c.texts_set.find(widget); set != c.texts_set.end()) {
    if (ImGui::GetActiveID() == widget) ImGui::ClearActiveID();
    // Setting the text the field already has does not count as an edit.
    edited = text != set->second;
    text.assign(set->second);
  }
  // The buffer ImGui edits is the caller's string, with room for its terminator.
  if (text.capacity() < 64) text.reserve(64);
  const bool multiline = options.rows > 1;
  const std::string hint(options.hint);
  if (options.take_focus) ImGui::SetKeyboardFocusHere();
  if (multiline) {
    const float height = options.height > 0 ? detail::px(options.height)
                                            : ImGui::GetTextLineHeight() * options.rows + ImGui::GetStyle().FramePadding.y * 2;
    edited |= ImGui::InputTextMultiline(name.c_str(), text.data(), text.capacity() + 1, ImVec2(width, height), flags,
                                       grow_string, &text);
    if (text.empty() && !hint.empty() && !ImGui::IsItemActive()) {
      const ImVec2 at(ImGui::GetItemRectMin().x + ImGui::GetStyle().FramePadding.x,
                      ImGui::GetItemRectMin().y + ImGui::GetStyle().FramePadding.y);
      ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_TextDisabled), hint.c_str());
    }
  } else {
    ImGui::SetNextItemWidth(width);
    if (options.height > 0) {
      // Spreads the spare height equally above and below: 40 pixels with a 16 pixel font give 12
      // on each side.
      const float pad = std::max(0.0f, (detail::px(options.height) - ImGui::GetFontSize()) * 0.5f);
      ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, pad));
    }
    edited |= ImGui::InputTextWithHint(name.c_str(), hint.c_str(), text.data(), text.capacity() + 1, flags,
                                      grow_string, &text);
    if (options.height > 0) ImGui::PopStyleVar();
  }
  // The string's length follows what ImGui wrote into it.
  text.resize(std::strlen(text.c_str()));
  Response r = detail::last_item_response();
  r.changed = edited;
  r.has_focus = ImGui::IsItemActive();
  r.lost_focus = ImGui::IsItemDeactivated();
  if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
  const bool labelled = c.next_accessible_label.has_value();
  Label& label = c.labels[std::size_t(
      detail::record_item(options.masked ? std::string_view(hint) : std::string_view(text), Role::TextField))];
  // A label given by the caller names the field; without one the hint does.
  label.field_name = labelled ? label.text : hint;
  label.masked = options.masked;
  if (!options.masked) label.value = text;
  if (edited && label.event == AccessEvent::None) label.event = AccessEvent::ValueChange;
  ImGuiContext& g = *ImGui::GetCurrentContext();
  if (options.secret) {
    if (r.has_focus) {
      c.secret_field = widget;
    } else if (c.secret_field == widget) {
      // While the edit state still carries this field's ID, all of it can go. Once another field
      // has taken it over, only the remains may be zeroed, or that field would lose its text.
      if (g.InputTextState.ID == widget) {
        wipe_state(g.InputTextState);
      } else {
        wipe_left_over(g.InputTextState);
      }
      c.secret_field = 0;
    }
  }
  return r;
}

void wipe_text_field_state() {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  // An active field still edits from this state, so it is let go before the buffers are freed
  // beneath it.
  if (g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID) ImGui::ClearActiveID();
  wipe_state(g.InputTextState);
  detail::ctx().secret_field = 0;
}

}  // namespace tirna::platform::ui
