/*
 * Serves the monitor list and pictures a test has set up. open hands out a capture object that
 * asks the test's function for a picture on each call, and remembers the index for opened().
 */
#include "tirna/platform/capture/fake_screens.hpp"

namespace tirna::platform::capture {
namespace {

class FakeCapture final : public MonitorCapture {
 public:
  // Holds its own copy of the function, so a capture can outlive the FakeScreens that opened it.
  FakeCapture(std::function<common::Result<ScreenPicture>(std::size_t)> picture, std::size_t index)
      : picture_(std::move(picture)), index_(index) {}
  common::Result<ScreenPicture> capture() override { return picture_(index_); }

 private:
  std::function<common::Result<ScreenPicture>(std::size_t)> picture_;
  std::size_t index_;
};

}  // namespace

common::Result<std::vector<MonitorInfo>> FakeScreens::monitors() {
  // Affects listing only; open still works from the stored monitors.
  if (options_.list_failure) return common::fail(*options_.list_failure);
  return options_.monitors;
}

common::Result<std::unique_ptr<MonitorCapture>> FakeScreens::open(std::size_t index) {
  if (index >= options_.monitors.size()) return common::fail("no such monitor");
  // Set after the range check, so a refused index leaves the earlier value.
  opened_ = static_cast<std::int64_t>(index);
  return std::unique_ptr<MonitorCapture>(std::make_unique<FakeCapture>(options_.picture, index));
}

std::optional<std::size_t> FakeScreens::opened() const {
  const auto index = opened_.load();
  // The initial -1 means that nothing has been opened yet.
  return index < 0 ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(index));
}

}  // namespace tirna::platform::capture
