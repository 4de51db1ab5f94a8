#pragma once
// A frame driver per test, on the process's virtual screen.

#include <gtest/gtest.h>

#include <optional>

#include "tirna/platform/ui/frame_driver.hpp"

namespace tirna::platform::ui {

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override { start({}); }
  void start(DriverOptions options) {
    driver_.reset();
    auto started = FrameDriver::start(options);
    ASSERT_TRUE(started.has_value()) << started.error().chain_text();
    driver_.emplace(std::move(*started));
  }
  FrameDriver& driver() { return *driver_; }

 private:
  std::optional<FrameDriver> driver_;
};

}  // namespace tirna::platform::ui
