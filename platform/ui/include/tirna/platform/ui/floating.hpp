#pragma once
// Windows that float over the panels (with a title bar and a close button), the menu a button
// opens under itself, folding sections and scroll areas no taller than their contents.

#include <functional>
#include <string_view>

#include "tirna/platform/ui/geometry.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::platform::ui {

struct FloatingWindowOptions {
  // The least width in points (0: the contents decide).
  float min_width = 0;
  bool resizable = false;
};

// While `open` holds: a window titled `title` (its identity is `id`, so a change of language keeps
// its place) drawn over the panels; its close button clears `open`. Not collapsible.
void floating_window(std::string_view id, std::string_view title, bool& open, const FloatingWindowOptions& options,
                     const std::function<void()>& contents);

// A click on the widget of `clicked` opens a menu under it, at least `min_width` points wide;
// `items` draws its entries while it is open. A click elsewhere closes it.
void popup_below(const Response& clicked, std::string_view id, float min_width, const std::function<void()>& items);
// Closes the menu `items` is drawing in (an entry that has done its work).
void close_popup();

// A section with a header that folds and unfolds its body, folded at first; the state is kept by
// `id`, whatever the title says.
void folding_section(std::string_view id, std::string_view title, const std::function<void()>& body);

// A scroll area `width` points wide, as tall as its contents but at most `max_height` (then it
// scrolls).
void bounded_scroll_area(std::string_view id, float width, float max_height, const std::function<void()>& contents);

}  // namespace tirna::platform::ui
