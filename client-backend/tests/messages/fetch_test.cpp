// The fetches behind the notifications and the periodic sync: one per conversation at a time,
// held-back messages never lost to a failed fetch, and nothing of an ended session shown.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "loop/wake.hpp"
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
