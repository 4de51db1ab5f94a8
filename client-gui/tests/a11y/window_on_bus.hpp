#pragma once
// The window served on an accessibility bus of the test's own, and read there as a screen reader
// reads it (tirna-atspi-probe) while the test's frame driver goes on drawing.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "screen_reader.hpp"
#include "tirna/platform/a11y/bridge.hpp"
#include "tirna/platform/ui/frame_driver.hpp"

namespace tirna::gui::a11y_tests {

class WindowOnBus {
 public:
  explicit WindowOnBus(platform::ui::FrameDriver& driver);
  ~WindowOnBus();

  // The probe's command (the application's name put in) to its end, on the window as the last
  // frame drew it; the frame after it takes what the probe asked.
  platform::a11y::testing::ProbeResult probe(std::vector<std::string> args);
  // The tree as the probe prints it.
  std::string tree();

 private:
  platform::a11y::testing::AccessibilityBus bus_;
  platform::ui::FrameDriver& driver_;
  std::unique_ptr<platform::a11y::Bridge> bridge_;
};

// Whether `tree` has a line that starts with `line` after its indent.
bool has_object(const std::string& tree, const std::string& line);

}  // namespace tirna::gui::a11y_tests
