#include "frame_driver_test.hpp"

#include <dlfcn.h>

// Mesa's software GL driver keeps allocations until the process ends and is unloaded before
// LeakSanitizer looks; it is loaded once for good here, so its frames can be named and suppressed.
namespace tirna::gui::testing {

void FrameDriverTest::SetUp() {
  static const bool driver_kept = [] {
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE | RTLD_GLOBAL);
    return true;
  }();
  (void)driver_kept;
  auto started = platform::ui::FrameDriver::start();
  ASSERT_TRUE(started.has_value()) << started.error().chain_text();
  driver_.emplace(std::move(*started));
}

}  // namespace tirna::gui::testing
