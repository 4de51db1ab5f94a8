// The fetches behind the notifications and the periodic sync: one per conversation at a time,
// each message taken in once and own messages never, held-back messages never lost to a failed
// fetch, and nothing of an ended session shown.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "loop/wake.hpp"
#include "mls_calls.hpp"
#include "tasks/conversation_fetch.hpp"
#include "two_backends.hpp"

namespace tirna::backend::testing::messages_tests {
namespace {

using C = BackendCommand;
using E = BackendEvent;

TEST(ConversationFetches, ANameWhileAFetchRunsAsksForOneMorePassNotASecondFetch) {
  ConversationFetches fetches;
  const common::Uuid one = common::Uuid::random_v4();
  const common::Uuid two = common::Uuid::random_v4();
  EXPECT_TRUE(fetches.begin(one));
  EXPECT_TRUE(fetches.begin(two));
  EXPECT_FALSE(fetches.begin(one));
  EXPECT_FALSE(fetches.begin(one));
  EXPECT_TRUE(fetches.again_or_finish(one));  // two names meanwhile: one more pass, not two
  EXPECT_FALSE(fetches.again_or_finish(one));
  EXPECT_FALSE(fetches.again_or_finish(two));
  EXPECT_TRUE(fetches.begin(one));
}

class FetchTest : public TwoBackends {};

// What one side showed of the conversation: the other side's messages by text (each should come
// once) and how many of its own sends were answered.
struct Shown {
  std::map<std::string, int> received;
  int own = 0;
  int errors = 0;

  void take(const BackendEvent& event, const common::Uuid& conversation) {
    if (event.is<E::Error>()) ++errors;
    const auto* messages = event.as<E::Messages>();
    if (messages == nullptr || messages->conversation_id != conversation) return;
    for (const auto& entry : messages->entries) {
      if (entry.own) {
        ++own;
      } else {
        ++received[entry.text];
      }
    }
  }
};

// Both sides send while each side's notification fetches and periodic syncs run beside its sends:
// every message of the other side is taken in once (one MLS call each), its own never, and no
// fetch logs a message it could not process.
TEST_F(FetchTest, SendsNotificationFetchesAndThePeriodicSyncRaceOnOneConversation) {
  constexpr int kRounds = 200;
  RecordedDiagnostics diagnostics;
  core::testing::MlsCalls calls;
  for (int round = 0; round < kRounds; ++round) {
    for (Person* person : {&alice_, &bob_}) {
      (*person)->send(C::SendMessage{conversation_, person->name + " " + std::to_string(round), std::nullopt, false});
      (*person)->send(C::PeriodicSync{});
    }
  }
  for (Person* person : {&alice_, &bob_}) {
    Shown shown;
    // The limit is for each next event: the rounds together take as long as the machine needs.
    while (!(shown.own == kRounds && shown.received.size() == kRounds)) shown.take((*person)->next(), conversation_);
    // One more sync, after which nothing of the rounds is still to come.
    (*person)->send(C::PeriodicSync{});
    for (const auto& event : settle(*person)) shown.take(event, conversation_);
    EXPECT_EQ(shown.errors, 0) << person->name;
    for (const auto& [text, times] : shown.received) EXPECT_EQ(times, 1) << person->name << ": " << text;

    std::set<common::Bytes> processed;
    int made = 0;
    for (const auto& call : calls.calls()) {
      if (!call.identity.starts_with(person->name + "@")) continue;
      ++made;
      processed.insert(call.message);
    }
    EXPECT_EQ(made, kRounds) << person->name << ": one MLS call for each of the other side's messages";
    EXPECT_EQ(processed.size(), static_cast<std::size_t>(kRounds)) << person->name;
  }
  EXPECT_EQ(diagnostics.text().find("[fetch_new_messages]"), std::string::npos) << diagnostics.text();
}

TEST_F(FetchTest, MessagesHeldBackByAFailedFetchComeWithTheNextPass) {
  // Closed first, so that nothing but the fetches below takes bob's message in.
  alice_->close();
  bob_->send(C::SendMessage{conversation_, "fetched", std::nullopt, false});
  bob_->wait_for<E::MessageSender>();

  with_core_session(alice_, [&](const std::shared_ptr<core::Session>& session) {
    const core::DecryptedMessage held{bob_.user_id, 1'000'000, "held back"};
    session->pending_fetched().with([&](auto& map) { map[conversation_].push_back(held); });
    FetchContext context{std::make_shared<ConversationFetches>(), SignalSender(std::make_shared<Wake>()), 7};
    node_->add_fault("/v1/conversations/" + conversation_.to_string() + "/messages",
                     testnode::Fault::refuse(503, "down").only("GET"));

    run(fetch_conversation(session, context, conversation_));
    EXPECT_FALSE(context.signals.take().message.has_value());

    run(fetch_conversation(session, context, conversation_));
    auto taken = context.signals.take();
    ASSERT_TRUE(taken.message.has_value());
    const auto& fetched = std::get<BackendSignal::Fetched>(taken.message->value);
    EXPECT_EQ(fetched.conversation_id, conversation_);
    EXPECT_EQ(fetched.session_generation, 7u);
    ASSERT_EQ(fetched.messages.size(), 2u);
    EXPECT_EQ(fetched.messages[0], held);
    EXPECT_EQ(fetched.messages[1].text, "fetched");
    EXPECT_TRUE(session->pending_fetched().with([&](auto& map) { return !map.contains(conversation_); }));
  });
}

TEST_F(FetchTest, ASecondSignInEndsTheFirstSessionsListenerAndFetches) {
  Person carol = registered("carol");
  alice_->send(C::Login{node_->address(), carol.folder, carol.name});
  alice_->wait_for<E::LoggedIn>([&](const E::LoggedIn& in) { return in.user_id == carol.user_id; });
  settle(alice_);

  bob_->send(C::SendMessage{conversation_, "while away", std::nullopt, false});
  bob_->wait_for<E::MessageSender>();
  // Back as alice in the same backend: the message was fetched by nobody meanwhile, so it is not
  // in the stored history but comes as a new message once the new session listens.
  alice_->send(C::Login{node_->address(), alice_.folder, alice_.name});
  alice_->wait_for<E::LoggedIn>([&](const E::LoggedIn& in) { return in.user_id == alice_.user_id; });
  for (const auto& event : alice_->skipped()) {
    const auto* messages = event.as<E::Messages>();
    EXPECT_FALSE(messages != nullptr && messages->conversation_id == conversation_)
        << "the ended session's listener still delivered messages";
  }
  alice_->forget_skipped();
  alice_->wait_for<E::Messages>([&](const E::Messages& messages) {
    return messages.conversation_id == conversation_ && messages.entries.size() == 1 &&
           messages.entries[0].text == "while away";
  });
  for (const auto& event : alice_->skipped()) {
    if (const auto* history = event.as<E::History>(); history && history->conversation_id == conversation_) {
      for (const auto& entry : history->entries) EXPECT_NE(entry.text, "while away");
    }
  }
}

}  // namespace
}  // namespace tirna::backend::testing::messages_tests
