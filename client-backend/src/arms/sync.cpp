#include "arms/sync.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "loop/shown.hpp"
#include "tasks/conversation_fetch.hpp"
#include "tasks/device_leaf_removal.hpp"
#include "tasks/history.hpp"
#include "tasks/history_transfer.hpp"
#include "tasks/key_package_supply.hpp"
#include "tasks/listener.hpp"
#include "tasks/member_add.hpp"
#include "tasks/peer_device_events.hpp"
#include "tasks/voice_unencrypted_task.hpp"
#include "tirna/common/diagnostics.hpp"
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
  send_peer_device_events(backend.events, session);
  if (!accepted) {
    if (!core::is_account_key_changed(accepted.error())) co_return true;
    co_await backend.sign_out();
    backend.events.send(BackendEvent::AccountKeyChanged{});
    co_return false;
  }
  if (accepted->empty()) co_return true;
  co_await replace_used_key_packages(session, *accepted);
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

// Group changes the node took only in part: a disconnected device's leaves still in a group, an
// added person's Welcomes or membership. Each pass tries them again, and what fails again stays
// kept (each failure is a diagnostic line); the user heard of it when the change was made.
Task<void> finish_kept_group_changes(core::Session& session) {
  if (auto retried = co_await retry_pending_device_removals(session); !retried) {
    common::write_diagnostic("[devices] не смог повторить удаление устройств: " + retried.error().chain_text());
  }
  if (auto finished = co_await finish_pending_member_adds(session); !finished) {
    common::write_diagnostic("[members] не смог закончить добавления: " + finished.error().chain_text());
  }
}

// The history this device asked for: nothing while none waits; a failure as a settled status;
// an import as the new list, the histories read again, the status and a notice. `listed` stands
// in for the list when it cannot be read again.
Task<void> take_transferred_history(Backend& backend, const std::shared_ptr<core::Session>& session,
                                    const std::vector<core::StoredConversation>& listed) {
  auto polled = co_await poll_history_transfer(*session);
  if (!polled) {
    backend.events.send(BackendEvent::HistoryTransferStatus{
        catalogue_over_chain("gui-backend-spawn-backend-24", std::move(polled).error()), true});
    co_return;
  }
  if (!*polled) co_return;
  const std::string count = std::to_string(**polled);
  auto fresh = co_await core::stored_conversations(*session);
  const std::vector<core::StoredConversation> conversations = fresh ? std::move(*fresh) : listed;
  backend.events.send(BackendEvent::Conversations{conversations});
  backend.events.send(BackendEvent::HistoriesReset{});
  co_await load_history_task(backend, session, conversations);
  backend.events.send(BackendEvent::HistoryTransferStatus{
      common::Error::message("gui-backend-spawn-backend-22", {{"n", count}}), true});
  backend.events.send(BackendEvent::Notice{common::Error::message("gui-backend-spawn-backend-23", {{"n", count}})});
}

Task<void> periodic_sync(Backend& backend) {
  const std::shared_ptr<core::Session> held = backend.signed_in->session;
  core::Session& session = *held;
  if (!co_await take_welcomes(backend, session)) co_return;
  if (auto levels = co_await core::notification_levels(session)) {
    backend.events.send(BackendEvent::NotificationLevels{std::move(*levels)});
  }
  if (auto until = co_await core::dnd(session)) backend.events.send(BackendEvent::DoNotDisturb{std::move(*until)});
  co_await voice_unencrypted_task(session, backend.events);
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
  co_await finish_kept_group_changes(session);
  co_await take_transferred_history(backend, held, *listed);
  if (auto requests = co_await core::pending_history_transfers(session); requests && !requests->empty()) {
    backend.events.send(BackendEvent::HistoryTransfers{shown_transfer_requests(std::move(*requests))});
  }
}

}  // namespace

Task<void> run_sync_command(Backend& backend, BackendCommand&) { co_await periodic_sync(backend); }

}  // namespace tirna::backend
