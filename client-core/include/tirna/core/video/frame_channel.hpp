#pragma once
// The one-picture channel from a video source to its encoding thread. The source offers without
// waiting: a picture that finds the slot full is dropped, so a slow encoder never slows capture.
// The encoding thread waits for the next picture and learns when every sending end is gone.

#include <memory>
#include <optional>
#include <utility>

#include "tirna/core/video/video_source.hpp"

namespace tirna::core::video {

namespace detail {
struct FrameSlot;
}

enum class Offer { Sent, Full, Closed };

class FrameReceiver;

class FrameSender {
 public:
  FrameSender(const FrameSender& other);
  FrameSender(FrameSender&& other) noexcept = default;
  FrameSender& operator=(FrameSender other) noexcept;
  ~FrameSender();

  // Closed once the receiver has gone.
  Offer offer(I420Frame frame) const;

 private:
  friend std::pair<FrameSender, FrameReceiver> make_frame_channel();
  explicit FrameSender(std::shared_ptr<detail::FrameSlot> slot) : slot_(std::move(slot)) {}
  std::shared_ptr<detail::FrameSlot> slot_;
};

class FrameReceiver {
 public:
  FrameReceiver(FrameReceiver&&) noexcept = default;
  FrameReceiver& operator=(FrameReceiver&&) noexcept = default;
  ~FrameReceiver();

  // Waits for the next picture; nothing once every sender is gone and the slot is empty.
  std::optional<I420Frame> receive() const;

 private:
  friend std::pair<FrameSender, FrameReceiver> make_frame_channel();
  explicit FrameReceiver(std::shared_ptr<detail::FrameSlot> slot) : slot_(std::move(slot)) {}
  std::shared_ptr<detail::FrameSlot> slot_;
};

std::pair<FrameSender, FrameReceiver> make_frame_channel();

}  // namespace tirna::core::video
