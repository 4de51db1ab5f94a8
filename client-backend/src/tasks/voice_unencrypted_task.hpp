#pragma once
// The conversations whose calls run unencrypted, for the window to mark: one
// VoiceUnencryptedConversations with the whole list, or nothing when the node cannot say, so the
// window keeps the set it has.

#include "loop/event_sink.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

platform::async::Task<void> voice_unencrypted_task(core::Session& session, const EventSink& events);

}  // namespace tirna::backend
