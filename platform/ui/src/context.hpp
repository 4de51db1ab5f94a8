#pragma once
// The kit's state of one window, reached by every kit function during a frame, and the small
// conversions between the kit's types (points, premultiplied colours) and ImGui's (pixels,
// straight colours).

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "font_set.hpp"
#include "tirna/platform/ui/clock.hpp"
#include "tirna/platform/ui/color.hpp"
#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/style.hpp"
#include "window_facts.hpp"

namespace tirna::platform::ui::detail {

// Inside `horizontal` items are placed side by side; a frame's or column's own items are not.
struct LayoutState {
  bool row = false;
  bool first = true;
  float spacing = -1;
};

struct Context {
  explicit Context(FontSet font_set) : fonts(std::move(font_set)) {}

  std::thread::id thread = std::this_thread::get_id();
  FontSet fonts;
  float scale = 1;

  StyleRecord dark = default_dark_style();
  StyleRecord light = default_light_style();
  bool dark_mode = true;
  bool style_dirty = true;
  const StyleRecord& style() const { return dark_mode ? dark : light; }

  const Clock* clock = nullptr;
  MonoTime last_frame_time{};
  float delta_seconds = 1.0f / 60;
  bool in_frame = false;
  std::uint64_t frame_number = 0;

  // Labels of the frame being drawn and of the last complete one.
  std::vector<Label> labels;
  std::vector<Label> last_labels;
  std::optional<std::string> next_accessible_label;
  std::optional<Role> next_accessible_role;
  std::string next_accessible_description;
  // The labels that hold those drawn now (panels, windows, list items), innermost last.
  std::vector<int> label_groups;
  // What an assistive technology asked of this frame, by widget id.
  std::unordered_set<ImGuiID> activations;
  std::unordered_map<ImGuiID, std::string> texts_set;

  // Requests of the frame, read by the window after it.
  std::optional<MonoTime> redraw_at;
  // When the window's step asked to run again, drawing nothing unless it changes what is shown.
  std::optional<MonoTime> step_at;
  std::optional<std::string> title;
  bool focus_requested = false;
  bool attention_requested = false;
  bool restore_requested = false;
  bool close_requested = false;
  std::optional<bool> fullscreen_requested;
  bool focused = true;
  // Where the window's top left lies on the screen, in pixels (the window tells when it moves).
  Vec2 window_origin;
  WindowFacts window_facts;
  std::vector<std::string> dropped_files;
  bool files_hovering = false;
  bool zoom_cursor = false;  // asked for by the frame, and no other shape after it
  // The keys let go since the last frame (GLFW codes), with the modifiers held at that moment.
  std::vector<std::pair<int, Modifiers>> key_releases;

  // GL texture names whose release waits for the end of the frame.
  std::vector<std::uint32_t> texture_deletes;

  // The part of the screen the panels of this frame have not taken yet (pixels).
  ImVec2 free_min;
  ImVec2 free_max;

  // Modals drawn this frame and last frame, in drawing order: the last one is the topmost.
  std::vector<ImGuiID> modals;
  std::vector<ImGuiID> last_modals;
  // Raised by a dialog's contents (its "Cancel" or "Close"), read by that dialog.
  bool modal_close_raised = false;
  // Whether a popup (menu, combo box list) was open when the frame before ended.
  bool popup_was_open = false;
  // Keys a dialog took this frame: `key_pressed` no longer reports them.
  std::uint32_t consumed_keys = 0;

  std::vector<LayoutState> layout;
  // The secret text field that last held the toolkit's edit state.
  ImGuiID secret_field = 0;
  // The marked part of a selectable text (one at a time in the window), as byte positions.
  struct TextSelection {
    ImGuiID owner = 0;
    std::size_t anchor = 0;
    std::size_t caret = 0;
  } text_selection;

  // Widget memory kept across frames, by widget id.
  std::unordered_map<ImGuiID, float> numbers;
  std::unordered_set<std::uint64_t> flags;

  void request_redraw_at(MonoTime t) {
    if (!redraw_at || t < *redraw_at) redraw_at = t;
  }
};

// The context of the window whose frame runs; aborts when called outside one.
Context& ctx();
Context* current_context();
void set_current_context(Context* context);

inline float px(float points) { return points * ctx().scale; }
inline ImVec2 px(Vec2 p) { return {px(p.x), px(p.y)}; }
inline float pt(float pixels) { return pixels / ctx().scale; }
inline Vec2 pt(ImVec2 p) { return {pt(p.x), pt(p.y)}; }
inline Rect pt_rect(ImVec2 min, ImVec2 max) { return {pt(min), pt(max)}; }

// The packed straight colour ImGui draws with.
ImU32 im_color(Color c);
ImVec4 im_color4(Color c);

// Records a label of the frame (the accessible label set for it replaces `text`) and returns its
// index. A label that is no ImGui item gets an id from its role and text.
int record_label(std::string_view text, Role role, ImVec2 min, ImVec2 max, bool enabled = true,
                 bool selected = false, ImGuiID id = 0);
// Records the last ImGui item with what happened to it this frame.
int record_item(std::string_view text, Role role, bool enabled = true, bool selected = false);

// Whether an assistive technology activated the last ImGui item for this frame.
bool item_activated();

// Labels recorded while it lives are drawn inside the label of `index`.
class LabelGroup {
 public:
  explicit LabelGroup(int index) { ctx().label_groups.push_back(index); }
  ~LabelGroup() { ctx().label_groups.pop_back(); }
  LabelGroup(const LabelGroup&) = delete;
  LabelGroup& operator=(const LabelGroup&) = delete;
};

}  // namespace tirna::platform::ui::detail
