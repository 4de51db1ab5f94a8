#pragma once
// The menu a button opens under itself.

#include <functional>
#include <string_view>

#include "tirna/platform/ui/widgets.hpp"

namespace tirna::platform::ui {

// A click on the widget of `clicked` opens a menu under it, at least `min_width` points wide;
// `items` draws its entries while it is open. A click elsewhere closes it.
void popup_below(const Response& clicked, std::string_view id, float min_width, const std::function<void()>& items);
// Closes the menu `items` is drawing in (an entry that has done its work).
void close_popup();

}  // namespace tirna::platform::ui
