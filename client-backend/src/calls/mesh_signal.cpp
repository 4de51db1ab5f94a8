// The mesh room's handling of one call signal.

#include "calls/mesh_room.hpp"
#include "tirna/common/diagnostics.hpp"
#include "tirna/core/calls/sfu_session.hpp"

namespace tirna::backend {

namespace calls = core::calls;
using platform::async::Task;
using Signal = crypto::CallSignal;

namespace {

Task<void> send(const RoomTask& room, const Signal& signal) {
  Signal copy = signal;
  co_await room.signals_out(std::move(copy));
}

// Accepts the invitation; a link it replaces is closed only once the new one stands, and stays
// untouched when accepting fails.
Task<void> accept(const RoomTask& room, calls::MeshCallSession& session, const Signal::Invite& invite,
                  std::shared_ptr<calls::PeerLink> replaced) {
  auto answer = co_await calls::accept_invite(session, invite.from, invite.sdp);
  if (!answer) {
    common::write_diagnostic("[room] не смог ответить " + invite.from.to_string() + ": " + answer.error().text());
    co_return;
  }
  if (replaced) (void)co_await calls::close_peer_connection(*replaced);
  Signal reply{Signal::Answer{session.call_id, session.user_id, invite.from, std::move(*answer)}};
  co_await send(room, reply);
}

Task<void> take_answer(calls::MeshCallSession& session, const Signal::Answer& answer) {
  auto link = co_await session.link_of(answer.from);
  if (!link) co_return;
  auto description = calls::parse_session_description(answer.sdp, platform::webrtc::SdpType::answer);
  if (!description) {
    common::write_diagnostic("[room] не принял ответ " + answer.from.to_string() + ": " + description.error().text());
    co_return;
  }
  auto set = co_await link->pc->set_remote_description(std::move(*description));
  if (!set) common::write_diagnostic("[room] не принял ответ " + answer.from.to_string() + ": " + set.error().text());
}

Task<void> take_leave(calls::MeshCallSession& session, PresenceTable& presence, const common::Uuid& from) {
  std::shared_ptr<calls::PeerLink> link;
  {
    auto held = co_await session.peers->lock.lock();
    if (auto found = session.peers->table.find(from); found != session.peers->table.end()) {
      link = std::move(found->second);
      session.peers->table.erase(found);
    }
  }
  if (link) (void)co_await calls::close_peer_connection(*link);
  session.mixer->with([&](auto& mixer) { mixer.erase(from); });
  presence.remove(from);
}

// A participant seen for the first time in 20 s is invited unless linked already. One who stayed
// present but whose link was lost is invited again by the side with the smaller id only, so the
// two do not invite each other at once.
Task<void> take_presence(const RoomTask& room, calls::MeshCallSession& session, PresenceTable& presence,
                         const common::Uuid& from) {
  const bool was_present = presence.mark_present(from, room.clock->now());
  if (was_present && !(session.user_id < from)) co_return;
  if (co_await session.has_peer(from)) co_return;
  co_await calls::invite_peer(room.signals_out, session, from);
}

}  // namespace

Task<void> handle_mesh_signal(const RoomTask& room, calls::MeshCallSession& session, PresenceTable& presence,
                              Signal signal) {
  if (auto* invite = std::get_if<Signal::Invite>(&signal.value)) {
    (void)presence.mark_present(invite->from, room.clock->now());
    const auto choice = co_await calls::choose_for_invite(session, invite->from, invite->sdp);
    if (choice == calls::InviteChoice::ignore) co_return;
    std::shared_ptr<calls::PeerLink> replaced;
    if (choice == calls::InviteChoice::replace) replaced = co_await session.link_of(invite->from);
    co_await accept(room, session, *invite, std::move(replaced));
  } else if (auto* answer = std::get_if<Signal::Answer>(&signal.value)) {
    co_await take_answer(session, *answer);
  } else if (auto* leave = std::get_if<Signal::Leave>(&signal.value)) {
    co_await take_leave(session, presence, leave->from);
  } else if (auto* present = std::get_if<Signal::Presence>(&signal.value)) {
    co_await take_presence(room, session, presence, present->from);
  }
}

}  // namespace tirna::backend
