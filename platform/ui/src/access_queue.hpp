#pragma once
// The requests an accessibility layer sends the window, from any thread, taken at a frame's start.

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tirna/platform/ui/access.hpp"

namespace tirna::platform::ui {

struct AccessRequest {
  std::uint32_t widget = 0;
  std::optional<std::string> text;  // set the field's text; none: activate the widget
};

struct AccessInput::Queue {
  void push(AccessRequest request);
  std::vector<AccessRequest> take();

 private:
  std::mutex mutex_;
  std::vector<AccessRequest> requests_;
};

}  // namespace tirna::platform::ui
