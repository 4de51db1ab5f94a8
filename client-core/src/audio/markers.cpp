/*
 * Builds the small JSON payloads that say whether a camera or a screen share is on, and sends them
 * into a conversation through send_message. Both senders go through send_marker, which ends a
 * failed send in a diagnostic line, so the caller awaits completion but learns nothing of the
 * outcome.
 */
#include "tirna/core/audio/markers.hpp"

#include "diagnostics.hpp"
#include "tirna/core/session/sending.hpp"

namespace tirna::core::audio {
namespace {

// The payload is taken by value so the coroutine owns it while the send is pending. The session is
// a reference and failure_line a view, so both must outlive the task; the callers here pass string
// literals for the latter.
platform::async::Task<void> send_marker(Session& session, common::Uuid conversation_id, std::string payload,
                                        std::string_view failure_line) {
  auto sent = co_await send_message(session, conversation_id, payload);
  if (!sent) write_diagnostic(failure_line, sent.error().text());
}

}  // namespace

std::string camera_marker_payload(bool on) {
  return std::string(R"({"kind":"tirna.camera.v1","on":)") + (on ? "true" : "false") + "}";
}

std::string screen_share_marker_payload(bool sharing) {
  return std::string(R"({"kind":"tirna.screen_share.v1","sharing":)") + (sharing ? "true" : "false") + "}";
}

platform::async::Task<void> send_camera_marker(Session& session, common::Uuid conversation_id, bool on) {
  return send_marker(session, conversation_id, camera_marker_payload(on), "[room] маркер камеры не отправился: ");
}

platform::async::Task<void> send_screen_share_marker(Session& session, common::Uuid conversation_id, bool sharing) {
  return send_marker(session, conversation_id, screen_share_marker_payload(sharing),
                     "[room] маркер показа экрана не отправился: ");
}

}  // namespace tirna::core::audio
