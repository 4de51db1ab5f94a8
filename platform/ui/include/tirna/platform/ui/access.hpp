#pragma once
// What the window offers an accessibility layer: each finished frame's labels, and a way back in
// for an assistive technology (activating a widget, setting a field's text), which the next frame
// applies as if the user had done it.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "tirna/platform/ui/geometry.hpp"
#include "tirna/platform/ui/labels.hpp"

namespace tirna::platform::ui {

// Requests from any thread for the next frame of one window; each wakes the window. Cheap to copy.
class AccessInput {
 public:
  struct Queue;
  AccessInput() = default;
  AccessInput(std::shared_ptr<Queue> queue, std::function<void()> wake) : queue_(std::move(queue)), wake_(std::move(wake)) {}

  // The widget of this label id counts as clicked in the next frame it is drawn in.
  void activate(std::uint32_t widget) const;
  // The text field of this label id holds `text` from the next frame on, as if typed.
  void set_text(std::uint32_t widget, std::string text) const;
  // The same window's.
  friend bool operator==(const AccessInput& a, const AccessInput& b) { return a.queue_ == b.queue_; }

 private:
  std::shared_ptr<Queue> queue_;
  std::function<void()> wake_;
};

// One frame as drawn: its labels, the window's title, whether the window has the focus.
struct AccessFrame {
  std::span<const Label> labels;
  std::string_view title;
  bool focused = false;
  float scale = 1;  // pixels per point
  Vec2 window_origin;  // the window's top left on the screen, in pixels
  Vec2 window_size;    // pixels
  AccessInput input;  // back into this window
};

// Called on the window's thread after each frame.
using FrameObserver = std::function<void(const AccessFrame&)>;

}  // namespace tirna::platform::ui
