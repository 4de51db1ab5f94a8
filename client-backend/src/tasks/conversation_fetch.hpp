#pragma once
// Fetching a conversation's new messages for the loop, at most one fetch per conversation at a
// time: a conversation named while its fetch runs is marked, and that fetch makes one more pass
// instead of a second fetch starting beside it. Each pass fetches (taking the MLS mutex only to
// process and save), puts the messages a group change held back before the fetched ones, leaves
// out the messages of blocked users and hands the batch to the loop as a signal of the session's
// generation; the signals of one conversation thus reach the loop in the order the messages were
// fetched.

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "loop/signals.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/core/session/notifications.hpp"
#include "tirna/platform/async/spawn.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

// Which conversations of one session have a fetch running, and which of those were named again.
class ConversationFetches {
 public:
  // True: the caller runs the fetch now. False: one runs already and will make one more pass.
  bool begin(const common::Uuid& conversation_id);
  // After a pass: true when the conversation was named meanwhile (the caller makes one more pass);
  // false when the fetch is done and the conversation free again.
  bool again_or_finish(const common::Uuid& conversation_id);

 private:
  std::mutex mutex_;
  std::unordered_map<common::Uuid, bool> running_;  // value: named again since the pass began
};

// What a fetch needs beside the session and the conversation. It holds no session: the
// notification loop's handler lives as long as the session and is given it at every call.
struct FetchContext {
  std::shared_ptr<ConversationFetches> fetches;
  SignalSender signals;
  std::uint64_t generation = 0;
};

// Runs the conversation's fetch to its end (all the passes it is asked for) when none runs yet;
// otherwise marks the running one for one more pass and returns at once.
platform::async::Task<void> fetch_conversation(std::shared_ptr<core::Session> session, FetchContext context,
                                               common::Uuid conversation_id);

// The notification loop's handler: starts fetch_conversation as a task of its own.
core::ConversationHandler fetch_on_notification(platform::async::Executor executor, FetchContext context);

}  // namespace tirna::backend
