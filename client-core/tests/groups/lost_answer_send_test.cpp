// Messages whose answer is lost on a pooled connection: each is posted once, the send reports the
// id the node gave it, which is the id the recipients read; a message the node never got is
// reported as failed, and sending it again makes the one copy.

#include <gtest/gtest.h>

#include "groups_test_support.hpp"
#include "tirna/core/groups/accept_welcomes.hpp"
#include "tirna/core/groups/start_conversation.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/core/session/fetching.hpp"
#include "tirna/core/session/people.hpp"
#include "tirna/core/session/sending.hpp"

namespace tirna::core::groups_tests {
namespace {

using testing::count_requests;
using testing::Device;
using testnode::Fault;

// Ann sends into a three-member group while the test node injects faults on the messages path, and
// the tests compare the ids she gets back with what Bob and Carol fetch and with her own history.
// SetUp connects the devices, creates the group, has both invitees accept their welcomes and
// derives the path that faults and request counts are keyed on. Reads pair id with text, so one
// vector comparison checks ids, texts, order and the absence of duplicates.
struct Read {
  std::int64_t id;
  std::string text;
  bool operator==(const Read&) const = default;
};
using Reads = std::vector<Read>;

class LostAnswerSend : public testing::GroupsTest {
 protected:
  void SetUp() override {
    GroupsTest::SetUp();
    for (Device* device : {&ann_, &bob_, &carol_}) connect(*device);
    auto group = run(start_group_conversation(*ann_.session, {"bob", "carol"}, true));
    ASSERT_TRUE(group) << group.error().text();
    group_ = *group;
    for (Device* device : {&bob_, &carol_}) ASSERT_TRUE(run(accept_pending_welcomes(*device->session)));
    messages_path_ = "/v1/conversations/" + group_.to_string() + "/messages";
  }

  Reads read(Device& device) {
    auto fetched = run(fetch_new_messages(*device.session, group_));
    EXPECT_TRUE(fetched) << device.profile << ": " << fetched.error().text();
    Reads reads;
    if (fetched) {
      for (const auto& message : *fetched) reads.push_back({message.id, message.text});
    }
    return reads;
  }

  common::Result<std::int64_t> send_text(std::string_view text) {
    return run(send_message(*ann_.session, group_, text));
  }

  Device ann_{"ann", "ann", 0x11};
  Device bob_{"bob", "bob", 0x22};
  Device carol_{"carol", "carol", 0x33};
  common::Uuid group_;
  std::string messages_path_;
};

TEST_F(LostAnswerSend, EachMessageWhoseAnswerIsLostIsDeliveredOnceUnderTheIdTheSenderKeeps) {
  // Two lost answers, one for each send below. The POST filter keeps requests with other methods
  // on this path from meeting the fault.
  node_.add_fault(messages_path_, Fault::answer_lost(2).only("POST"));
  auto first = send_text("one");
  ASSERT_TRUE(first) << first.error().text();
  auto second = send_text("two");
  ASSERT_TRUE(second) << second.error().text();
  // A send that posted again after losing its answer would push this count to 3 or 4.
  EXPECT_EQ(count_requests(node_, messages_path_, "POST"), 2u);

  const Reads expected = {{*first, "one"}, {*second, "two"}};
  EXPECT_EQ(read(bob_), expected);
  EXPECT_EQ(read(carol_), expected);
  auto history = run(load_history(*ann_.session, group_));
  ASSERT_TRUE(history);
  ASSERT_EQ(history->size(), 2u);
  EXPECT_EQ((*history)[0].id, *first);
  EXPECT_EQ((*history)[1].id, *second);
}

TEST_F(LostAnswerSend, AMessageTheNodeNeverGotFailsAndItsResendIsTheOneCopy) {
  node_.add_fault(messages_path_, Fault::dropped().only("POST"));
  auto lost = send_text("again");
  ASSERT_FALSE(lost);
  // A dropped request has no reply, so the error must carry no HTTP status from the node.
  EXPECT_EQ(http_error_of(lost.error()), nullptr);
  // Nothing to read before the resend, so the single row found later can only come from the second
  // call.
  EXPECT_EQ(read(bob_), Reads{});

  auto resent = send_text("again");
  ASSERT_TRUE(resent) << resent.error().text();
  EXPECT_EQ(read(bob_), (Reads{{*resent, "again"}}));
  EXPECT_EQ(read(carol_), (Reads{{*resent, "again"}}));
  // One POST for the failed try and one for the resend: the failed send did not retry by itself.
  EXPECT_EQ(count_requests(node_, messages_path_, "POST"), 2u);
}

}  // namespace
}  // namespace tirna::core::groups_tests
