/*
 * Starts a detached task that decodes a picture off the loop and sends either the event built by
 * the caller's function or an error.
 */
#include "tasks/picture_decode.hpp"

#include <utility>

#include "tirna/backend/media/decode_image.hpp"
#include "tirna/platform/async/offload.hpp"
#include "tirna/platform/async/spawn.hpp"

namespace tirna::backend {

namespace {

platform::async::Task<void> picture_decode_task(EventSink events, common::Bytes bytes, DecodedPictureEvent decoded,
                                                std::string undecodable) {
  // The lambda refers to `bytes` in the coroutine's frame, which lives on until the awaited decode
  // is done.
  auto image = co_await platform::async::offload_blocking([&bytes] { return decode_image(bytes, kReceivedPictureLimits); });
  if (!image) co_return events.send(BackendEvent::Error{common::Error::message_over(undecodable, image.error())});
  events.send(decoded(std::move(*image)));
}

}  // namespace

// Returns at once; the task owns its arguments, since it outlives this call.
void spawn_picture_decode(const Backend& backend, common::Bytes bytes, DecodedPictureEvent decoded,
                          std::string undecodable) {
  platform::async::spawn(backend.executor, picture_decode_task(backend.session_events(), std::move(bytes),
                                                               std::move(decoded), std::move(undecodable)));
}

}  // namespace tirna::backend
