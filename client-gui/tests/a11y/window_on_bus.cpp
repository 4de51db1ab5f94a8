#include "window_on_bus.hpp"

#include <chrono>
#include <thread>

#include "tirna/platform/ui/access.hpp"

namespace tirna::gui::a11y_tests {

constexpr const char* kApp = "Tirna";

WindowOnBus::WindowOnBus(platform::ui::FrameDriver& driver) : driver_(driver) {
  EXPECT_FALSE(bus_.address().empty()) << "at-spi-bus-launcher did not start";
  bridge_ = platform::a11y::Bridge::start(kApp);
  EXPECT_TRUE(bridge_);
  if (!bridge_) return;
  driver_.observe_frames([this](const platform::ui::AccessFrame& frame) { bridge_->publish(frame); });
}

WindowOnBus::~WindowOnBus() {
  driver_.observe_frames({});
  bridge_.reset();
}

platform::a11y::testing::ProbeResult WindowOnBus::probe(std::vector<std::string> args) {
  args.insert(args.begin() + 1, kApp);
  // The probe reads what the bus holds: the state as the test left it.
  driver_.run_frame();
  if (bridge_) {
    EXPECT_TRUE(bridge_->settle());
  }
  auto result = platform::a11y::testing::run_probe(std::move(args), [this] {
    driver_.run_frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the backends answer meanwhile
  });
  // A request is queued before the probe is answered: the frame after it takes it.
  driver_.run_frame();
  return result;
}

std::string WindowOnBus::tree() {
  const auto run = probe({"tree"});
  EXPECT_EQ(run.status, 0) << run.output;
  return run.output;
}

bool has_object(const std::string& tree, const std::string& line) {
  for (std::size_t at = tree.find(line); at != std::string::npos; at = tree.find(line, at + 1)) {
    const std::size_t start = tree.rfind('\n', at);
    const std::size_t indent = start == std::string::npos ? 0 : start + 1;
    if (tree.find_first_not_of(' ', indent) == at) return true;
  }
  return false;
}

}  // namespace tirna::gui::a11y_tests
