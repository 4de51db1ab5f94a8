#pragma once
// The window on the desktop's accessibility bus (AT-SPI, through ATK and its bridge): what each
// frame drew, as a tree a screen reader reads, and the screen reader's "click" and typed text
// back into the window. The bus is served on a thread of its own; the window's thread only hands
// over a frame's tree when it differs from the last one, so an unchanged frame costs no bus work.

#include <memory>
#include <string>

#include "tirna/platform/ui/access.hpp"

namespace tirna::platform::a11y {

class Bridge {
 public:
  // Starts serving the bus; without an accessibility bus it does nothing and says so once on the
  // diagnostics. One bridge per process at a time (ATK has one root): a second is refused.
  // `app_name` is what a screen reader lists the application as.
  static std::unique_ptr<Bridge> start(std::string app_name);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // On the window's thread, after a frame (a ui::FrameObserver); a screen reader's requests go
  // back to the window of the last frame.
  void publish(const ui::AccessFrame& frame);
  // Waits until the bus has been joined (or found missing) and every tree handed over so far is
  // on it; false when there is no bus.
  bool settle();

  struct Impl;

 private:
  explicit Bridge(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tirna::platform::a11y
