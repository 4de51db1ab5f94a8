/*
 * Manages calls in which the participants connect directly to one another. The links sit in one
 * table keyed by user and guarded by an async lock. The inviting and the accepting side both check
 * the room left, build a connection, wait for its candidates and put the link in the table before
 * the SDP is returned. Adding a link also spawns its receive loop, which feeds incoming voice to
 * the mixer and closes the link when its packets end. Links that never connect are cleared out by
 * the lookups and the capacity check, not by a timer.
 */
#include "tirna/core/calls/mesh.hpp"

#include <boost/asio/this_coro.hpp>

#include "tirna/common/diagnostics.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/core/calls/flags.hpp"
#include "tirna/core/session/sending.hpp"
#include "tirna/platform/async/spawn.hpp"

namespace tirna::core::calls {

namespace async = platform::async;
using async::Task;

namespace {

// One per link: its packets until the link is lost (which ends its queue) or the queue ends
// otherwise, then the link closed and taken out of the table unless another link of the peer
// replaced it.
Task<void> mesh_receive_loop(std::shared_ptr<MeshCallSession::Links> peers, VoiceInbox inbox,
                             std::shared_ptr<PeerLink> link, common::Uuid peer) {
  while (auto packet = co_await next_packet(*link)) receive_voice(inbox, peer, *packet, std::chrono::steady_clock::now());
  (void)co_await close_peer_connection(*link);
  {
    // close_all holds this lock while it closes links, so a loop that ends meanwhile waits here
    // and then looks at the emptied table.
    auto held = co_await peers->lock.lock();
    const auto found = peers->table.find(peer);
    // The pointers are compared because the same user may already have a newer link here, which
    // must stay.
    if (found != peers->table.end() && found->second == link) peers->table.erase(found);
  }
  inbox.mixer->with([&](auto& playouts) { playouts.erase(peer); });
}

// Takes the links that never connected within kPendingLinkLimit out of the table and closes them.
Task<void> give_up_stale(MeshCallSession& mesh) {
  // Stale links are collected under the lock but closed after it is released, so slow closing does
  // not hold up others who need the table.
  std::vector<std::shared_ptr<PeerLink>> stale;
  {
    auto held = co_await mesh.peers->lock.lock();
    const auto now = mesh.clock();
    for (auto it = mesh.peers->table.begin(); it != mesh.peers->table.end();) {
      // The age is measured with the session's clock, the same one that stamps created_at when a
      // link is built; mixing clocks would make the difference meaningless.
      if (!it->second->connected.is_set() && now - it->second->created_at > kPendingLinkLimit) {
        stale.push_back(it->second);
        it = mesh.peers->table.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& link : stale) (void)co_await close_peer_connection(*link);
}

// The local description once gathering completed.
Task<common::Result<std::string>> gathered_description(const PeerLink& link) {
  // The description is read only after gathering, so that it contains the ICE candidates. The SDP
  // goes out as a single signal, and no candidates are sent after it here.
  if (auto gathered = co_await wait_for(link.gathered, kMeshGatherLimit); !gathered) {
    co_return std::unexpected(std::move(gathered).error());
  }
  auto local = link.pc->local_description();
  if (!local) co_return common::fail(common::message_error("core-webrtc-create-offer-1"));
  co_return local->sdp;
}

// Setting the local description starts the gathering that the next step waits for. The link enters
// the table last, so an attempt that fails earlier leaves no entry behind.
Task<common::Result<std::string>> invite_steps(MeshCallSession& mesh, common::Uuid peer) {
  if (auto room = co_await check_capacity(mesh, peer); !room) co_return std::unexpected(std::move(room).error());
  auto link = co_await new_peer_connection(mesh.turn, mesh.network, mesh.clock());
  if (!link) co_return std::unexpected(std::move(link).error());
  auto offer = co_await link->pc->create_offer();
  if (!offer) co_return std::unexpected(std::move(offer).error());
  if (auto set = co_await link->pc->set_local_description(*offer); !set) co_return std::unexpected(std::move(set).error());
  auto sdp = co_await gathered_description(*link);
  if (!sdp) co_return sdp;
  co_await mesh.add_peer(peer, std::move(*link));
  co_return sdp;
}

}  // namespace

MeshCallSession::MeshCallSession(common::Uuid call_id, common::Uuid conversation_id, common::Uuid user_id,
                                 std::optional<TurnConfig> turn, std::optional<CallMediaKey> key, CallNetwork network,
                                 MonotonicClock clock)
    : turn(std::move(turn)),
      call_id(call_id),
      conversation_id(conversation_id),
      user_id(user_id),
      network(std::move(network)),
      clock(std::move(clock)) {
  // Having a key at creation is what makes the call protected; later keys update this same object
  // through set_key.
  if (key) keys = std::make_shared<video::CallKeys>(key->epoch, key->key, std::move(key->members));
}

Task<void> MeshCallSession::add_peer(common::Uuid peer, PeerLink link) {
  // The table, the receive loop and a write in progress can each hold the link, so it stays alive
  // after its removal from the table until the last of them lets go.
  auto shared = std::make_shared<PeerLink>(std::move(link));
  {
    auto held = co_await peers->lock.lock();
    // A second link for the same peer takes the place of the first. The receive loop of the first
    // still owns its link and runs until that link's packets end.
    peers->table.insert_or_assign(peer, shared);
  }
  // No temporary may span an await here: GCC 12 destroys such temporaries twice.
  const auto executor = co_await boost::asio::this_coro::executor;
  VoiceInbox inbox{mixer, last_heard, keys, [](const common::Uuid&) {
                     return std::string("[voice] не смог декодировать кадр одного из пиров: ");
                   }};
  // The loop outlives this call, so it gets its own shared handles and copies, not a reference to
  // the session.
  async::spawn(executor, mesh_receive_loop(peers, std::move(inbox), std::move(shared), peer));
}

Task<bool> MeshCallSession::has_peer(common::Uuid peer) {
  co_await give_up_stale(*this);
  // Taken only after give_up_stale has finished, since that locks the same table.
  auto held = co_await peers->lock.lock();
  co_return peers->table.contains(peer);
}

Task<bool> MeshCallSession::link_state(common::Uuid peer) {
  auto link = co_await link_of(peer);
  co_return link && link->connected.is_set();
}

Task<std::shared_ptr<PeerLink>> MeshCallSession::link_of(common::Uuid peer) {
  co_await give_up_stale(*this);
  auto held = co_await peers->lock.lock();
  const auto found = peers->table.find(peer);
  co_return found == peers->table.end() ? nullptr : found->second;
}

Task<void> MeshCallSession::close_all() {
  auto held = co_await peers->lock.lock();
  auto links = std::move(peers->table);
  // A moved-from map is valid but its contents are unspecified, so it is cleared explicitly.
  peers->table.clear();
  for (auto& [peer, link] : links) (void)co_await close_peer_connection(*link);
}

// The peer in question is not counted, so an existing link can be replaced even in a full call.
// The maximum includes the local user: if it were 4, two others would leave room and three would
// not.
Task<common::Result<void>> check_capacity(MeshCallSession& mesh, common::Uuid peer) {
  co_await give_up_stale(mesh);
  std::size_t others = 0;
  {
    auto held = co_await mesh.peers->lock.lock();
    for (const auto& [user, link] : mesh.peers->table) others += user != peer ? 1 : 0;
  }
  if (others >= MAX_MESH_PARTICIPANTS - 1) {
    co_return common::fail(common::message_error(
        "core-check-capacity-1",
        {{"MAX_MESH_PARTICIPANTS", std::to_string(MAX_MESH_PARTICIPANTS)}, {"others", std::to_string(others)}}));
  }
  co_return common::Result<void>{};
}

// A failed invitation is only logged and no signal goes out. On success the link is already in the
// table when the invite is sent, so a quick answer finds it there.
Task<void> invite_peer(const SignalSender& send, MeshCallSession& mesh, common::Uuid peer) {
  auto sdp = co_await invite_steps(mesh, peer);
  if (!sdp) {
    common::write_diagnostic("[room] не смог пригласить " + peer.to_string() + ": " + sdp.error().text());
    co_return;
  }
  // Built before the await: GCC 12 destroys a temporary of the awaited call's argument twice.
  crypto::CallSignal invite{crypto::CallSignal::Invite{mesh.call_id, mesh.user_id, peer, std::move(*sdp)}};
  co_await send(std::move(invite));
}

Task<common::Result<std::string>> accept_invite(MeshCallSession& mesh, common::Uuid peer, std::string offer) {
  if (auto room = co_await check_capacity(mesh, peer); !room) co_return std::unexpected(std::move(room).error());
  auto link = co_await new_peer_connection(mesh.turn, mesh.network, mesh.clock());
  if (!link) co_return std::unexpected(std::move(link).error());
  auto description = parse_session_description(offer, platform::webrtc::SdpType::offer);
  if (!description) co_return std::unexpected(std::move(description).error());
  // The offer must be in place before an answer can be created from it, and the answer must become
  // the local description before gathering starts.
  if (auto set = co_await link->pc->set_remote_description(*description); !set) co_return std::unexpected(std::move(set).error());
  auto answer = co_await link->pc->create_answer();
  if (!answer) co_return std::unexpected(std::move(answer).error());
  if (auto set = co_await link->pc->set_local_description(*answer); !set) co_return std::unexpected(std::move(set).error());
  auto sdp = co_await gathered_description(*link);
  if (!sdp) co_return sdp;
  co_await mesh.add_peer(peer, std::move(*link));
  co_return sdp;
}

Task<InviteChoice> choose_for_invite(MeshCallSession& mesh, common::Uuid from, std::string_view offer) {
  auto link = co_await mesh.link_of(from);
  if (!link) co_return InviteChoice::accept;
  // Both sides may have invited each other at the same moment, so the ids break the tie. With ids
  // 3 and 7, user 3 ignores the invite from 7 while user 7 replaces its own link with the one
  // offered by 3, and both settle on the same link.
  if (!link->connected.is_set()) co_return mesh.user_id < from ? InviteChoice::ignore : InviteChoice::replace;
  // On a connected link, an offer with a video section leaves the link alone, while one without it
  // replaces the link.
  co_return offer.find("m=video") != std::string_view::npos ? InviteChoice::ignore : InviteChoice::replace;
}

// A failure is logged and not returned, so the caller cannot tell whether the signal went out.
Task<void> send_signal(Session& session, common::Uuid conversation_id, crypto::CallSignal signal) {
  auto sent = co_await send_message(session, conversation_id, crypto::encode_call_envelope(signal));
  if (!sent) common::write_diagnostic("[room] сигнал не отправился: " + sent.error().text());
}

SignalSender conversation_signals(Session& session, common::Uuid conversation_id) {
  // The session is captured by reference, so it must outlive the returned sender and the tasks it
  // starts; the conversation id is copied.
  return [&session, conversation_id](crypto::CallSignal signal) { return send_signal(session, conversation_id, std::move(signal)); };
}

}  // namespace tirna::core::calls
