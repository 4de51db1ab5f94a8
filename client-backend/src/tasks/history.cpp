/*
 * Replays stored conversations to the window as events. For each one load_history_task reads the
 * messages, splits them into entries and updates, starts the downloads of attached files, and then
 * sends the entries, the call notes, the creation times and the per-message events, in that order.
 * The next conversation begins only when the previous one has been sent. message_times_task can
 * also serve any other set of ids in a conversation.
 */
#include "tasks/history.hpp"

#include <string>
#include <unordered_set>
#include <utility>

#include "tasks/classify.hpp"
#include "tasks/file_download.hpp"
#include "tasks/per_message_events.hpp"
#include "tirna/common/diagnostics.hpp"
#include "tirna/core/session/people.hpp"

namespace tirna::backend {

platform::async::Task<void> load_history_task(Backend& backend, const std::shared_ptr<core::Session>& held,
                                              const std::vector<core::StoredConversation>& conversations) {
  core::Session& session = *held;
  const EventSink& events = backend.events;
  for (const auto& conversation : conversations) {
    const common::Uuid id = conversation.id;
    auto history = co_await core::load_history(session, id);
    if (!history) {
      common::write_diagnostic("[history] не смог прочитать историю " + id.to_string() + ": " +
                               history.error().text());
      continue;
    }
    if (history->empty()) continue;
    // Previews and call notes must be collected first, since the split below consumes the history.
    auto previews = collect_link_previews(*history);
    auto notes = collect_call_mode_notes(*history);
    MessageSplit split = split_fetched_payloads(std::move(*history), session.user_id());
    // The ids are copied out here because the entries themselves are moved into the History event,
    // while the times are asked for after it.
    std::vector<std::int64_t> shown;
    shown.reserve(split.entries.size());
    for (const auto& entry : split.entries) shown.push_back(entry.message_id);
    co_await start_attached_downloads(backend, held, split.entries);

    events.send(BackendEvent::History{std::move(split.entries), id});
    for (const auto& note : notes) {
      events.send(BackendEvent::CallEncryptionNote{id, note.message_id, note.sender_id, note.encrypted});
    }
    co_await message_times_task(session, id, shown, events);
    send_per_message_events(events, id, split, std::move(previews));
  }
}

platform::async::Task<void> message_times_task(core::Session& session, const common::Uuid& conversation_id,
                                               std::span<const std::int64_t> message_ids, const EventSink& events) {
  auto stored = co_await session.store().message_times(conversation_id.to_string());
  if (!stored) co_return;
  // The store gives the times of the whole conversation; the set picks out the wanted ids without
  // a scan per row. The rows keep the store's order.
  const std::unordered_set<std::int64_t> wanted(message_ids.begin(), message_ids.end());
  std::vector<MessageTime> times;
  for (auto& row : *stored) {
    if (wanted.contains(row.id)) times.push_back({row.id, std::move(row.created_at)});
  }
  if (!times.empty()) events.send(BackendEvent::MessageTimes{std::move(times), conversation_id});
}

}  // namespace tirna::backend
