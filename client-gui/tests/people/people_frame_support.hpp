#pragma once
// What the people tests share: an App signed in as "anna", and pressing a button in the row of a
// given label.

#include <optional>
#include <string_view>

#include "gui_test_support.hpp"
#include "tirna/platform/ui/labels.hpp"

namespace tirna::gui::testing {

class PeopleTest : public AppTest {
 protected:
  // Rests the pointer on the rectangle for a frame, then clicks: widgets in a scrolling area take
  // a click only once they were hovered.
  void press_at(const platform::ui::Rect& rect) {
    driver().move_mouse(rect.center());
    driver().run_frame();
    driver().press();
    driver().release();
    driver().run_frame();
  }
  bool press_label(std::string_view text) {
    const auto label = platform::ui::find_label(text);
    if (!label) return false;
    press_at(label->rect);
    return true;
  }
  // The first button `text` at or below the label `row` (on its row or the one under it).
  std::optional<platform::ui::Label> button_near(std::string_view row, std::string_view text) {
    const auto anchor = platform::ui::find_label(row);
    if (!anchor) return std::nullopt;
    std::optional<platform::ui::Label> best;
    for (const auto& label : platform::ui::frame_labels()) {
      if (label.text != text || label.role != platform::ui::Role::Button) continue;
      if (label.rect.center().y < anchor->rect.min.y) continue;
      if (!best || label.rect.min.y < best->rect.min.y) best = label;
    }
    return best;
  }
  bool press_near(std::string_view row, std::string_view text) {
    const auto button = button_near(row, text);
    if (!button) return false;
    press_at(button->rect);
    return true;
  }
  void type_into(const platform::ui::Rect& field, std::string_view text) {
    press_at(field);
    driver().type_text(text);
    driver().run_frame();
  }
};

}  // namespace tirna::gui::testing
