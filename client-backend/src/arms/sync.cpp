#include "arms/sync.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tasks/conversation_fetch.hpp"
#include "tasks/listener.hpp"
#include "tirna/core/groups/accept_welcomes.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/core/servers/listings.hpp"
#include "tirna/core/session/devices.hpp"
#include "tirna/core/session/notification_levels.hpp"
#include "tirna/core/session/people.hpp"

namespace tirna::backend {
namespace {

using platform::async::Task;

Task<void> send_servers(Backend& backend, core::Session& session) {
  if (auto servers = co_await core::list_servers(session)) backend.events.send(BackendEvent::Servers{std::move(*servers)});
}

// False when the account's key was changed on another device: the session has been signed out.
Task<bool> take_welcomes(Backend& backend, core::Session& session) {
  auto accepted = co_await core::accept_pending_welcomes(session);
  if (!accepted) {
    if (!core::is_account_key_changed(accepted.error())) co_return true;
    co_await backend.sign_out();
    backend.events.send(BackendEvent::AccountKeyChanged{});
    co_return false;
  }
  if (accepted->empty()) co_return true;
  if (auto listed = co_await core::stored_conversations(session)) {
    backend.events.send(BackendEvent::Conversations{std::move(*listed)});
  }
  co_await send_servers(backend, session);
  co_return true;
}

// The conversations that went away since the last pass first, then the list whenever it changed.
Task<void> compare_conversations(Backend& backend, core::Session& session,
                                 const std::vector<core::StoredConversation>& conversations) {
  std::unordered_set<common::Uuid> ids;
  for (const auto& conversation : conversations) ids.insert(conversation.id);
  if (backend.sync_ids && *backend.sync_ids == ids) co_return;
  if (backend.sync_ids) {
    std::vector<common::Uuid> removed;
    for (const auto& id : *backend.sync_ids) {
      if (!ids.contains(id)) removed.push_back(id);
    }
    if (!removed.empty()) {
      std::sort(removed.begin(), removed.end());
      backend.events.send(BackendEvent::RemovedFromConversation{std::move(removed)});
      co_await send_servers(backend, session);
    }
  }
  backend.sync_ids = std::move(ids);
  backend.events.send(BackendEvent::Conversations{conversations});
}

Task<void> periodic_sync(Backend& backend) {
  const std::shared_ptr<core::Session> held = backend.signed_in->session;
  core::Session& session = *held;
  if (!co_await take_welcomes(backend, session)) co_return;
  if (auto levels = co_await core::notification_levels(session)) {
    backend.events.send(BackendEvent::NotificationLevels{std::move(*levels)});
  }
  if (auto until = co_await core::dnd(session)) backend.events.send(BackendEvent::DoNotDisturb{std::move(*until)});
  auto listed = co_await core::stored_conversations(session);
  if (!listed) co_return;
  co_await compare_conversations(backend, session, *listed);
  // Each conversation through the same single-flight fetch as the notifications: one that is
  // being fetched now is marked for one more pass instead. The batches reach the loop as signals,
  // behind any batch of the same conversation still queued.
  for (const auto& conversation : *listed) {
    FetchContext context = fetch_context_of(backend);
    co_await fetch_conversation(held, std::move(context), conversation.id);
  }
  if (auto requests = co_await core::pending_history_transfers(session); requests && !requests->empty()) {
    std::vector<HistoryTransferRequest> shown;
    shown.reserve(requests->size());
    for (auto& request : *requests) shown.push_back({std::move(request.device_name), request.id, std::move(request.code)});
    backend.events.send(BackendEvent::HistoryTransfers{std::move(shown)});
  }
}

}  // namespace

Task<void> run_sync_command(Backend& backend, BackendCommand&) { co_await periodic_sync(backend); }

}  // namespace tirna::backend
