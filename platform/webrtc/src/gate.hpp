#pragma once
// Whether a connection's far side proved its certificate: until it has, packets are dropped and
// data-channel messages held; once it failed or the connection closed, both are refused.

#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "tirna/platform/async/watch.hpp"

namespace tirna::platform::webrtc::detail {

class Gate {
 public:
  Gate() : Gate(async::make_watch()) {}
  bool is_open() const;
  // Resolves `set` once open, `gone` once shut.
  async::Watch opened() const { return watch_; }
  void open();
  void shut();
  // Runs `deliver` now when open, once opened when still pending, never when shut; deliveries
  // keep their order and must not wait.
  void pass(std::function<void()> deliver);

 private:
  explicit Gate(std::pair<async::WatchSetter, async::Watch> flag)
      : setter_(std::move(flag.first)), watch_(std::move(flag.second)) {}

  enum class State { pending, open, shut };
  mutable std::mutex mutex_;
  State state_ = State::pending;
  std::optional<async::WatchSetter> setter_;
  async::Watch watch_;
  std::vector<std::function<void()>> held_;
};

}  // namespace tirna::platform::webrtc::detail
