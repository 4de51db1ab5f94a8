#include "tasks/conversation_fetch.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "tirna/core/session/fetching.hpp"
#include "tirna/core/session/people.hpp"

namespace tirna::backend {
namespace {

using platform::async::Task;
using Messages = std::vector<core::DecryptedMessage>;

// The held-back messages of the conversation, taken out of the session's map.
Messages take_held(core::Session& session, const common::Uuid& conversation_id) {
  return session.pending_fetched().with([&](auto& map) {
    Messages held;
    if (auto entry = map.find(conversation_id); entry != map.end()) {
      held = std::move(entry->second);
      map.erase(entry);
    }
    return held;
  });
}

// The held messages, then the fetched ones; none when the fetch failed or the session ended, and
// the held messages then stay for the next pass. They are taken once the fetch is done, so that
// what a group change held back while the fetch went on comes with this batch.
Task<std::optional<Messages>> fetch_with_held(core::Session& session, const common::Uuid& conversation_id) {
  auto fetched = co_await core::fetch_new_messages(session, conversation_id);
  if (!fetched) co_return std::nullopt;
  Messages messages = take_held(session, conversation_id);
  messages.insert(messages.end(), std::make_move_iterator(fetched->begin()), std::make_move_iterator(fetched->end()));
  co_return std::move(messages);
}

Task<void> fetch_pass(core::Session& session, const FetchContext& context, const common::Uuid& conversation_id) {
  const auto blocked = co_await core::blocked_user_ids(session);
  auto messages = co_await fetch_with_held(session, conversation_id);
  if (!messages) co_return;
  const common::Uuid own_id = session.user_id();
  std::erase_if(*messages, [&](const core::DecryptedMessage& message) {
    return message.sender_user_id != own_id && blocked.contains(message.sender_user_id);
  });
  context.signals.push(BackendSignal{BackendSignal::Fetched{std::move(*messages), conversation_id, context.generation}});
}

}  // namespace

bool ConversationFetches::begin(const common::Uuid& conversation_id) {
  std::lock_guard held(mutex_);
  auto [entry, inserted] = running_.try_emplace(conversation_id, false);
  if (!inserted) entry->second = true;
  return inserted;
}

bool ConversationFetches::again_or_finish(const common::Uuid& conversation_id) {
  std::lock_guard held(mutex_);
  auto entry = running_.find(conversation_id);
  if (entry == running_.end()) return false;
  if (entry->second) {
    entry->second = false;
    return true;
  }
  running_.erase(entry);
  return false;
}

Task<void> fetch_conversation(std::shared_ptr<core::Session> session, FetchContext context,
                              common::Uuid conversation_id) {
  if (!context.fetches->begin(conversation_id)) co_return;
  do {
    co_await fetch_pass(*session, context, conversation_id);
  } while (context.fetches->again_or_finish(conversation_id));
}

core::ConversationHandler fetch_on_notification(platform::async::Executor executor, FetchContext context) {
  return [executor, context = std::move(context)](const std::shared_ptr<core::Session>& session,
                                                  const common::Uuid& id) {
    std::shared_ptr<core::Session> shared = session;
    FetchContext copy = context;
    common::Uuid conversation_id = id;
    platform::async::spawn(executor, fetch_conversation(std::move(shared), std::move(copy), conversation_id));
  };
}

}  // namespace tirna::backend
