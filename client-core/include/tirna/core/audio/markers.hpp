#pragma once
// The camera and screen-sharing markers: when the user switches the camera or screen sharing in
// a call, a small payload tells the conversation's other members' clients. This client leaves
// received markers out of its message list like any payload kind it does not show.

#include <string>

#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core::audio {

// {"kind":"tirna.camera.v1","on":true|false}
std::string camera_marker_payload(bool on);
// {"kind":"tirna.screen_share.v1","sharing":true|false}
std::string screen_share_marker_payload(bool sharing);

// Sends the marker as an ordinary message of the conversation (encrypted for its group and kept
// in the history); a failure is logged once and not retried.
platform::async::Task<void> send_camera_marker(Session& session, common::Uuid conversation_id, bool on);
platform::async::Task<void> send_screen_share_marker(Session& session, common::Uuid conversation_id, bool sharing);

}  // namespace tirna::core::audio
