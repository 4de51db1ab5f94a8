/*
 * Reads a conversation's members through the session, reshapes them into the entries the window
 * takes and sends them, followed by the cached display names.
 */
#include "arms/member_list.hpp"

#include <utility>
#include <vector>

#include "tirna/common/try.hpp"
#include "tirna/core/session/members.hpp"

namespace tirna::backend {

platform::async::Task<common::Result<void>> send_members(const EventSink& events, core::Session& session,
                                                         const common::Uuid& conversation_id) {
  TIRNA_CO_TRY(auto listed, co_await core::conversation_members(session, conversation_id));
  std::vector<ConversationMember> members;
  members.reserve(listed.size());
  // Name and role are moved out of the listed entry, so listed must not be read after this loop.
  for (auto& member : listed) members.push_back({std::move(member.username), member.user_id, std::move(member.role)});
  events.send(BackendEvent::Members{std::move(members), conversation_id});
  events.send(BackendEvent::DisplayNames{core::display_name_cache(session)});
  co_return common::Result<void>{};
}

}  // namespace tirna::backend
