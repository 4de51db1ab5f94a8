// A block or an unblock shows every stored history again through the new filter.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "two_backends.hpp"

namespace tirna::backend::testing::messages_tests {
namespace {

using C = BackendCommand;
using E = BackendEvent;

class BlockReloadTest : public TwoBackends {
 protected:
  // The texts of the conversation's History that `events` send after their HistoriesReset.
  std::vector<std::string> reloaded(const std::vector<BackendEvent>& events) const {
    const int reset_at = position_of<E::HistoriesReset>(events);
    const int history_at = position_of<E::History>(
        events, [&](const E::History& history) { return history.conversation_id == conversation_; });
    // These are EXPECTs because ASSERT needs a function that returns void. The function therefore
    // goes on after a failure, and the check of history_at below keeps a negative position from
    // being used as an index.
    EXPECT_GE(reset_at, 0);
    EXPECT_GT(history_at, reset_at);
    std::vector<std::string> texts;
    if (history_at < 0) return texts;
    for (const auto& entry : events[history_at].as<E::History>()->entries) texts.push_back(entry.text);
    return texts;
  }
};

TEST_F(BlockReloadTest, TheBlockedUsersMessagesLeaveEveryHistoryAndComeBackAfterTheUnblock) {
  alice_->send(C::SendMessage{conversation_, "from alice", std::nullopt, false});
  bob_->wait_for<E::Messages>([&](const E::Messages& messages) {
    return messages.conversation_id == conversation_ && !messages.entries.empty() &&
           messages.entries.front().text == "from alice";
  });
  bob_->send(C::SendMessage{conversation_, "from bob", std::nullopt, false});
  // Takes in the events of Bob's own send first, so that the events settled after the block are
  // the ones the block caused.
  settle(bob_);
  const std::string own = std::string(kOwnMarker) + "from bob";

  // A block names the user, while the unblock below takes the user id. Bob's own message must
  // outlast the filter, with its marker in front as in any own entry.
  bob_->send(C::BlockUser{alice_.name});
  EXPECT_EQ(reloaded(settle(bob_)), std::vector<std::string>{own});

  bob_->send(C::UnblockUser{alice_.user_id});
  // The order matters as well: Alice's message returns to its old place before Bob's, not to the
  // end.
  EXPECT_EQ(reloaded(settle(bob_)), (std::vector<std::string>{"from alice", own}));
}

}  // namespace
}  // namespace tirna::backend::testing::messages_tests
