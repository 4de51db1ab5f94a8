#pragma once
// The kit's demonstration screen: panels, Latin, Cyrillic and emoji text, rich text, a text field
// and a modal. The demo program draws it in a window; the benchmarks and tests through the driver.

#include <string>

namespace tirna::platform::ui::demo {

struct DemoState {
  std::string message = "a 😀 б";
  bool dialog_open = false;
  bool notify = true;
  int clicks = 0;
};

// The texts the screen shows, for the fonts to bake before the first frame.
const char* demo_texts();

void draw_demo(DemoState& state);

}  // namespace tirna::platform::ui::demo
