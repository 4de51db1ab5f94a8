#pragma once
// A server's moderation lists as asked for: the bans and then the moderation log, the invites.
// Each failed read shows its error and leaves its list out; one ServerModeration always follows.

#include "loop/event_sink.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

struct ModerationLists {
  bool bans_and_log = false;
  bool invites = false;
};

platform::async::Task<void> server_moderation_task(core::Session& session, const EventSink& events,
                                                   const common::Uuid& server_id, ModerationLists lists);

}  // namespace tirna::backend
