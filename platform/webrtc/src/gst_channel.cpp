/*
 * Wraps a GstWebRTCDataChannel so that its signals feed an async queue and its sends are
 * coroutines. wrap() builds the object, connects four signals and then reads the state the channel
 * is already in. Incoming text and bytes go through deliver() to the Gate, which holds them until
 * it opens, and from there into the queue that receive() reads. send_text() waits for the Gate and
 * for the channel's own opening before it hands the text over.
 */
#include "gst_channel.hpp"

#include <thread>

namespace tirna::platform::webrtc::detail {

namespace {

using Weak = std::weak_ptr<GstChannel>;

// GLib calls this when a handler is disconnected, which frees the weak pointer allocated for that
// handler.
void drop_weak(gpointer data, GClosure*) { delete static_cast<Weak*>(data); }

}  // namespace

GstChannel::GstChannel(GstWebRTCDataChannel* channel, std::shared_ptr<Gate> gate,
                       std::pair<async::Sender<Message>, async::Receiver<Message>> queue,
                       std::pair<async::WatchSetter, async::Watch> opened)
    : channel_(GST_WEBRTC_DATA_CHANNEL(gst_object_ref(channel))),
      gate_(std::move(gate)),
      sender_(std::move(queue.first)),
      receiver_(std::move(queue.second)),
      open_setter_(std::move(opened.first)),
      opened_(std::move(opened.second)) {
  gchar* label = nullptr;
  g_object_get(channel_, "label", &label, nullptr);
  label_ = label ? label : "";
  g_free(label);
}

std::shared_ptr<GstChannel> GstChannel::wrap(GstWebRTCDataChannel* channel, std::shared_ptr<Gate> gate) {
  std::shared_ptr<GstChannel> wrapped(
      new GstChannel(channel, std::move(gate), async::make_channel<Message>(), async::make_watch()));
  // Each handler gets its own weak pointer, so a connected signal does not keep the wrapper alive;
  // a handler that fails to lock it returns.
  const auto connect = [&](const char* signal, GCallback handler) {
    g_signal_connect_data(channel, signal, handler, new Weak(wrapped), drop_weak, GConnectFlags{});
  };
  connect("on-open", G_CALLBACK(on_open));
  connect("on-close", G_CALLBACK(on_close));
  connect("on-message-string", G_CALLBACK(on_string));
  connect("on-message-data", G_CALLBACK(on_data));
  // The channel may have opened or closed before the handlers were connected, and that signal will
  // not come again. Reading the state after connecting leaves no gap between the two.
  GstWebRTCDataChannelState ready{};
  g_object_get(channel, "ready-state", &ready, nullptr);
  Weak weak(wrapped);
  if (ready == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) on_open(channel, &weak);
  if (ready == GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED) wrapped->end();
  return wrapped;
}

GstChannel::~GstChannel() {
  g_signal_handlers_disconnect_matched(channel_, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, reinterpret_cast<gpointer>(on_open), nullptr);
  g_signal_handlers_disconnect_matched(channel_, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, reinterpret_cast<gpointer>(on_close), nullptr);
  g_signal_handlers_disconnect_matched(channel_, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, reinterpret_cast<gpointer>(on_string), nullptr);
  g_signal_handlers_disconnect_matched(channel_, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, reinterpret_cast<gpointer>(on_data), nullptr);
  gst_object_unref(channel_);
}

Task<common::Result<void>> GstChannel::send_text(std::string text) {
  const async::Watch verified = gate_->opened();
  if (co_await verified.wait() != async::WatchResult::set) {
    co_return common::fail("the data channel " + label_ + " is closed");
  }
  if (co_await opened_.wait() != async::WatchResult::set) co_return common::fail("the data channel " + label_ + " is closed");
  GError* error = nullptr;
  if (!gst_webrtc_data_channel_send_string_full(channel_, text.c_str(), &error)) {
    // The call can fail without filling in error, hence the fallback text; a filled one is owned
    // here and must be freed.
    std::string message = error ? error->message : "the data channel refused the message";
    if (error) g_error_free(error);
    co_return common::fail(std::move(message));
  }
  co_return common::Result<void>{};
}

// Blocks the calling thread, polling every 2 ms. Both loops share one deadline: with a limit of
// 100 ms, a drain of 40 ms leaves 60 ms for the close to be confirmed.
void GstChannel::drain_and_close(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    guint64 buffered = 0;
    g_object_get(channel_, "buffered-amount", &buffered, nullptr);
    if (buffered == 0 || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  GstWebRTCDataChannelState ready{};
  g_object_get(channel_, "ready-state", &ready, nullptr);
  if (ready != GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) return;
  // The far side's answer to the stream reset comes after everything sent before it.
  gst_webrtc_data_channel_close(channel_);
  while (std::chrono::steady_clock::now() < deadline) {
    g_object_get(channel_, "ready-state", &ready, nullptr);
    if (ready == GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

Task<std::optional<std::variant<std::string, common::Bytes>>> GstChannel::receive() { return receiver_.receive(); }

void GstChannel::deliver(Message message) {
  // The held callback owns a copy of the sender and not the wrapper, so it can still run after the
  // wrapper is gone.
  auto sender = sender_;
  gate_->pass([sender, message = std::move(message)]() mutable { sender.send(std::move(message)); });
}

void GstChannel::on_open(GstWebRTCDataChannel*, gpointer data) {
  auto self = static_cast<Weak*>(data)->lock();
  if (!self) return;
  std::lock_guard lock(self->open_mutex_);
  if (self->open_setter_) self->open_setter_->set();
}

void GstChannel::on_close(GstWebRTCDataChannel*, gpointer data) {
  auto self = static_cast<Weak*>(data)->lock();
  if (!self) return;
  self->end();
  // Emptying open_setter_ makes a send_text that waits for the opening fail. dropped is declared
  // before the lock, so the setter is destroyed after open_mutex_ is released.
  std::optional<async::WatchSetter> dropped;
  std::lock_guard lock(self->open_mutex_);
  dropped.swap(self->open_setter_);
}

void GstChannel::on_string(GstWebRTCDataChannel*, gchar* text, gpointer data) {
  auto self = static_cast<Weak*>(data)->lock();
  if (self && text) self->deliver(std::string(text));
}

void GstChannel::on_data(GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
  auto self = static_cast<Weak*>(data)->lock();
  if (!self || !bytes) return;
  gsize size = 0;
  const auto* begin = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
  self->deliver(common::Bytes(begin, begin + size));
}

}  // namespace tirna::platform::webrtc::detail
