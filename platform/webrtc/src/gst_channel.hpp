#pragma once
// A webrtcbin data channel: text and bytes in, text out, its messages held until the far side's
// certificate was checked.

#include <chrono>

#include "gst_peer_state.hpp"

namespace tirna::platform::webrtc::detail {

class GstChannel final : public DataChannel, public std::enable_shared_from_this<GstChannel> {
 public:
  // Takes a reference of `channel` and connects its signals.
  static std::shared_ptr<GstChannel> wrap(GstWebRTCDataChannel* channel, std::shared_ptr<Gate> gate);
  ~GstChannel() override;

  const std::string& label() const noexcept override { return label_; }
  Task<common::Result<void>> send_text(std::string text) override;
  Task<std::optional<std::variant<std::string, common::Bytes>>> receive() override;

  void end() { sender_.close(); }
  // Lets what was sent leave, then closes the channel and waits for the far side to confirm (for
  // at most `limit` in all), so a last message sent right before the connection closes still
  // reaches the far side. On the closing thread.
  void drain_and_close(std::chrono::milliseconds limit);

 private:
  using Message = std::variant<std::string, common::Bytes>;
  GstChannel(GstWebRTCDataChannel* channel, std::shared_ptr<Gate> gate,
             std::pair<async::Sender<Message>, async::Receiver<Message>> queue,
             std::pair<async::WatchSetter, async::Watch> opened);
  void deliver(Message message);
  static void on_open(GstWebRTCDataChannel*, gpointer self);
  static void on_close(GstWebRTCDataChannel*, gpointer self);
  static void on_string(GstWebRTCDataChannel*, gchar* text, gpointer self);
  static void on_data(GstWebRTCDataChannel*, GBytes* data, gpointer self);

  GstWebRTCDataChannel* channel_;
  std::string label_;
  std::shared_ptr<Gate> gate_;
  async::Sender<Message> sender_;
  async::Receiver<Message> receiver_;
  std::mutex open_mutex_;
  std::optional<async::WatchSetter> open_setter_;
  async::Watch opened_;
};

}  // namespace tirna::platform::webrtc::detail
