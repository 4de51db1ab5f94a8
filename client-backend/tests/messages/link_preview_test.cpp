// The preview of a link in a sent message: fetched by the sender alone, sent as its own message
// naming the one with the link, and shown on both sides under that message.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tasks/link_preview_task.hpp"
#include "two_backends.hpp"

namespace tirna::backend::testing::messages_tests {
namespace {

using C = BackendCommand;
using E = BackendEvent;

TEST(PreviewSwitch, OnlyTheExactValueOneAllowsLocalAddresses) {
  for (const char* value : {"true", "yes", "01", ""}) {
    ::setenv("TIRNA_PREVIEW_ALLOW_LOCAL", value, 1);
    EXPECT_FALSE(preview_allows_local()) << value;
  }
  ::setenv("TIRNA_PREVIEW_ALLOW_LOCAL", "1", 1);
  EXPECT_TRUE(preview_allows_local());
  ::unsetenv("TIRNA_PREVIEW_ALLOW_LOCAL");
  EXPECT_FALSE(preview_allows_local());
}

class LinkPreviewTest : public TwoBackends {
 protected:
  void SetUp() override {
    TwoBackends::SetUp();
    // The page lives on the test node's own loopback address, which needs the switch.
    ::setenv("TIRNA_PREVIEW_ALLOW_LOCAL", "1", 1);
    node_->set_reply("/page", {.body = "<html><head><title>A page</title></head><body>text</body></html>",
                               .content_type = "text/html"});
  }
  void TearDown() override {
    node_->clear_reply("/page");
    ::unsetenv("TIRNA_PREVIEW_ALLOW_LOCAL");
  }
};

TEST_F(LinkPreviewTest, ALinkIsPreviewedOnlyWhenTheSettingIsOn) {
  const std::string link = node_->address() + "/page";
  alice_->send(C::SendMessage{conversation_, "no preview " + link, std::nullopt, false});
  alice_->send(C::SendMessage{conversation_, "see " + link, std::nullopt, true});
  auto preview = alice_->wait_for<E::LinkPreview>();
  EXPECT_EQ(preview.preview.title, "A page");
  EXPECT_EQ(preview.sender_id, alice_.user_id);
  // The preview names the message that carried the link, the second one sent.
  auto sent = of_type<E::MessageSender>(alice_->skipped());
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(preview.message_id, sent[1].message_id);

  auto arrived = bob_->wait_for<E::LinkPreview>();
  EXPECT_EQ(arrived.message_id, sent[1].message_id);
  EXPECT_EQ(arrived.sender_id, alice_.user_id);
  EXPECT_EQ(arrived.preview.title, "A page");
}

}  // namespace
}  // namespace tirna::backend::testing::messages_tests
