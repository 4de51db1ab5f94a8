#pragma once
// Monitors for tests: a fixed list, each capture a picture the test chose, and failures on demand.

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tirna/platform/capture/screen.hpp"

namespace tirna::platform::capture {

class FakeScreens final : public Screens {
 public:
  struct Options {
    std::vector<MonitorInfo> monitors;
    // Listing fails with this text.
    std::optional<std::string> list_failure;
    // The picture of monitor `index`, or a failure; called on the capturing thread.
    std::function<common::Result<ScreenPicture>(std::size_t index)> picture;
  };
  explicit FakeScreens(Options options) : options_(std::move(options)) {}

  common::Result<std::vector<MonitorInfo>> monitors() override;
  common::Result<std::unique_ptr<MonitorCapture>> open(std::size_t index) override;

  // The index last opened.
  std::optional<std::size_t> opened() const;

 private:
  Options options_;
  std::atomic<std::int64_t> opened_{-1};
};

}  // namespace tirna::platform::capture
