#pragma once
// A test with a window of its own on the process's virtual screen, driven frame by frame.

#include <gtest/gtest.h>

#include <optional>

#include "tirna/platform/ui/frame_driver.hpp"

namespace tirna::gui::testing {

class FrameDriverTest : public ::testing::Test {
 protected:
  void SetUp() override;
  platform::ui::FrameDriver& driver() { return *driver_; }

 private:
  std::optional<platform::ui::FrameDriver> driver_;
};

}  // namespace tirna::gui::testing
