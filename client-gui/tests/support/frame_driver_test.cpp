/*
 * Starts a new driver for each test; a failed start ends SetUp before driver_ is filled.
 */
#include "frame_driver_test.hpp"

namespace tirna::gui::testing {

void FrameDriverTest::SetUp() {
  auto started = platform::ui::FrameDriver::start();
  ASSERT_TRUE(started.has_value()) << started.error().chain_text();
  driver_.emplace(std::move(*started));
}

}  // namespace tirna::gui::testing
