// Which payloads are pushed, and which pushed ones mention everyone.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tirna/core/requests/messages.hpp"

namespace tirna::core::requests_tests {
namespace {

// Runs message_post_flags over plain texts and JSON payloads and checks both flags it derives from
// the content alone.
TEST(MessagePostFlags, OnlyChatMessagesArePushedAndOnlyPushedOnesMentionEveryone) {
  // The kind decides before the text does: edits, reactions and deletions stay silent even when
  // they hold "@everyone". A reply is searched for a mention in its text, and JSON of an
  // unfamiliar kind is treated as an ordinary message.
  const std::vector<std::tuple<std::string, bool, bool>> cases = {
      {"hello", true, false},
      {"hello @everyone", true, true},
      {"все сюда, @все", true, true},
      {R"({"kind":"tirna.reply.v1","reply_to":1,"text":"@here look"})", true, true},
      {R"({"kind":"tirna.edit.v1","message_id":1,"text":"@everyone"})", false, false},
      {R"({"kind":"tirna.reaction.v1","message_id":1,"emoji":"@everyone","add":true})", false, false},
      {R"({"kind":"tirna.delete.v1","message_id":3})", false, false},
      {R"({"kind":"other.app.v1","text":"@everyone"})", true, true},
  };
  for (const auto& [payload, push, mention] : cases) {
    const MessagePostFlags flags = message_post_flags(payload);
    EXPECT_EQ(flags.push, push) << payload;
    EXPECT_EQ(flags.mention_everyone, mention) << payload;
  }
}

}  // namespace
}  // namespace tirna::core::requests_tests
