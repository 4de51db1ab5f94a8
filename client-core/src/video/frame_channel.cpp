/*
 * Passes pictures between threads through a slot that holds one frame. An offer does not wait for
 * room: a full slot keeps its older frame and refuses the new one, while receive blocks until a
 * frame arrives or the last sender is gone. A departed receiver makes later offers return Closed.
 */
#include "tirna/core/video/frame_channel.hpp"

#include <condition_variable>
#include <mutex>

namespace tirna::core::video {
namespace detail {

struct FrameSlot {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<I420Frame> frame;
  // Starts at one for the sender made by make_frame_channel, which does not pass through the
  // counting copy constructor.
  std::size_t senders = 1;
  bool receiver_gone = false;
};

}  // namespace detail

FrameSender::FrameSender(const FrameSender& other) : slot_(other.slot_) {
  std::lock_guard lock(slot_->mutex);
  ++slot_->senders;
}

FrameSender& FrameSender::operator=(FrameSender other) noexcept {
  // The old slot leaves in the by-value parameter, whose destructor lowers its count.
  std::swap(slot_, other.slot_);
  return *this;
}

FrameSender::~FrameSender() {
  if (!slot_) return;
  {
    std::lock_guard lock(slot_->mutex);
    --slot_->senders;
  }
  slot_->changed.notify_all();
}

Offer FrameSender::offer(I420Frame frame) const {
  {
    std::lock_guard lock(slot_->mutex);
    if (slot_->receiver_gone) return Offer::Closed;
    if (slot_->frame) return Offer::Full;
    slot_->frame = std::move(frame);
  }
  slot_->changed.notify_one();
  return Offer::Sent;
}

FrameReceiver::~FrameReceiver() {
  if (!slot_) return;
  std::lock_guard lock(slot_->mutex);
  slot_->receiver_gone = true;
  slot_->frame.reset();
}

std::optional<I420Frame> FrameReceiver::receive() const {
  std::unique_lock lock(slot_->mutex);
  slot_->changed.wait(lock, [this] { return slot_->frame.has_value() || slot_->senders == 0; });
  // A frame left by the last sender is still delivered; an empty result means the channel has
  // ended.
  std::optional<I420Frame> frame = std::move(slot_->frame);
  // Moving out leaves the optional engaged, so without this the slot would stay full.
  slot_->frame.reset();
  return frame;
}

std::pair<FrameSender, FrameReceiver> make_frame_channel() {
  auto slot = std::make_shared<detail::FrameSlot>();
  return {FrameSender(slot), FrameReceiver(slot)};
}

}  // namespace tirna::core::video
