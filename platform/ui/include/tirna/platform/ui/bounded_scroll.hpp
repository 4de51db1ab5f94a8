#pragma once
// A scroll area as tall as its contents up to a limit, and widgets drawn disabled.

#include <functional>
#include <string_view>

namespace tirna::platform::ui {

// A scroll area `width` points wide, as tall as its contents but at most `max_height` (then it
// scrolls).
void bounded_scroll_area(std::string_view id, float width, float max_height, const std::function<void()>& contents);

// The widgets `items` draws are shown disabled (their values kept, not clickable) while `disabled`.
void disabled_if(bool disabled, const std::function<void()>& items);

}  // namespace tirna::platform::ui
