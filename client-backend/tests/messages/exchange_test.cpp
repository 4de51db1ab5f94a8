// Two backends exchange messages through the test node, each driven only through BackendHandle:
// the other side's events arrive in their order, every message once.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tasks/classify.hpp"
#include "two_backends.hpp"
#include "tirna/core/wire/forwarded.hpp"
#include "tirna/crypto/signaling.hpp"

namespace tirna::backend::testing::messages_tests {
namespace {

using C = BackendCommand;
using E = BackendEvent;

// Drives both sides and keeps, for each, the ids of the messages its log has seen. The helpers put
// the events they pass over into that log, so a message shown a second time fails the test even
// when the test was waiting for something else.
class ExchangeTest : public TwoBackends {
 protected:
  // Skips `person`'s events until a Messages event of the conversation with an entry `text`,
  // then takes the events up to the end of what that batch sent (the next marker); every event
  // passed over goes to the person's log.
  std::vector<BackendEvent> batch_with(Person& person, const std::string& text) {
    auto found = person->wait_for<E::Messages>([&](const E::Messages& messages) {
      return messages.conversation_id == conversation_ &&
             std::any_of(messages.entries.begin(), messages.entries.end(),
                         [&](const DisplayEntry& entry) { return entry.text == text; });
    });
    // The log needs the skipped events, the batch found and what followed it, but the caller gets
    // just what followed: the Messages event itself is not in the returned list. Positions in that
    // list are therefore counted from after the entries.
    std::vector<BackendEvent> events = person->skipped();
    events.emplace_back(std::move(found));
    auto rest = settle(person);
    events.insert(events.end(), rest.begin(), rest.end());
    log(person, events);
    return rest;
  }
  // Skips `person`'s events until one of type Event that `accept` takes.
  template <class Event>
  Event await(Person& person, std::function<bool(const Event&)> accept) {
    // The event that ends the wait is returned and not logged; the ones skipped on the way are.
    // Callers pass {} when the first event of the type will do.
    Event found = person->template wait_for<Event>(std::move(accept));
    log(person, person->skipped());
    person->forget_skipped();
    return found;
  }
  void log(Person& person, const std::vector<BackendEvent>& events) {
    // The person is told apart by address, so callers must pass alice_ or bob_ themselves and not
    // a copy; anyone else would be counted as Bob.
    auto& seen = &person == &alice_ ? alice_seen_ : bob_seen_;
    for (const auto& event : events) {
      if (const auto* messages = event.as<E::Messages>(); messages && messages->conversation_id == conversation_) {
        for (const auto& entry : messages->entries) {
          // insert reports false in second when the id was there already, which means this side
          // has shown the message before.
          EXPECT_TRUE(seen.insert(entry.message_id).second) << "message " << entry.message_id << " shown twice";
        }
      }
    }
  }
  // The own side's answer to a SendMessage: the entry, then its sender.
  std::int64_t sent(Person& person, const std::string& text) {
    // Takes the first Messages event of any kind, so call it while no message from the other side
    // can come in between; such a batch would be taken for the answer and fail the checks below.
    auto own = person->wait_for<E::Messages>([](const E::Messages&) { return true; });
    EXPECT_EQ(own.entries.size(), 1u);
    EXPECT_EQ(own.entries.at(0).text, std::string(kOwnMarker) + text);
    EXPECT_TRUE(own.entries.at(0).own);
    EXPECT_FALSE(own.mentions_me);
    // The sender must come right after the entry. Its message id is returned for later replies,
    // edits and deletions to refer to.
    auto sender = person->next_as<E::MessageSender>();
    EXPECT_EQ(sender.sender_id, person.user_id);
    EXPECT_EQ(sender.message_id, own.entries.at(0).message_id);
    person->forget_skipped();
    return sender.message_id;
  }

  // One set for each side, because the same message rightly appears once with Alice and once with
  // Bob under the same id.
  std::set<std::int64_t> alice_seen_;
  std::set<std::int64_t> bob_seen_;
};

TEST_F(ExchangeTest, AReplyEditReactionAndDeletionReachTheOtherSideInTheirOrder) {
  alice_->send(C::SendMessage{conversation_, "hello", std::nullopt, false});
  const std::int64_t hello = sent(alice_, "hello");

  auto after_hello = batch_with(bob_, "hello");
  ASSERT_GE(position_of<E::MessageSender>(after_hello), 0);
  EXPECT_EQ(of_type<E::MessageSender>(after_hello).front().sender_id, alice_.user_id);
  EXPECT_EQ(of_type<E::MessageSender>(after_hello).front().message_id, hello);
  // A message that answers nothing must bring no link.
  EXPECT_TRUE(of_type<E::ReplyLink>(after_hello).empty());

  bob_->send(C::SendMessage{conversation_, "hi back", hello, false});
  const std::int64_t reply = sent(bob_, "hi back");
  // On the sending side the link follows the entry and its sender, which sent has just taken.
  EXPECT_EQ(bob_->next_as<E::ReplyLink>().target_id, hello);

  auto after_reply = batch_with(alice_, "hi back");
  const int sender_at = position_of<E::MessageSender>(after_reply);
  const int link_at = position_of<E::ReplyLink>(after_reply);
  ASSERT_GE(sender_at, 0);
  // The receiving side has the same order: the sender of the reply first, then its link to the
  // target.
  ASSERT_GT(link_at, sender_at);
  EXPECT_EQ(of_type<E::ReplyLink>(after_reply).front().reply_id, reply);
  EXPECT_EQ(of_type<E::ReplyLink>(after_reply).front().target_id, hello);

  alice_->send(C::EditMessage{conversation_, hello, "hello!"});
  auto edited = await<E::MessageEdited>(bob_, {});
  EXPECT_EQ(edited.message_id, hello);
  EXPECT_EQ(edited.text, "hello!");
  EXPECT_EQ(edited.editor_id, alice_.user_id);
  // The own flag speaks of the editor, not of the person watching: Alice made the edit, so on
  // Bob's side it is false.
  EXPECT_FALSE(edited.own);

  bob_->send(C::SendReaction{conversation_, hello, "👍", true});
  auto reaction = await<E::Reaction>(alice_, {});
  EXPECT_EQ(reaction.emoji, "👍");
  EXPECT_EQ(reaction.message_id, hello);
  EXPECT_EQ(reaction.user_id, bob_.user_id);
  EXPECT_TRUE(reaction.add);

  alice_->send(C::DeleteMessage{conversation_, hello});
  auto deleted = await<E::MessageDeleted>(bob_, {});
  EXPECT_EQ(deleted.message_id, hello);
  EXPECT_EQ(deleted.deleter_id, alice_.user_id);

  // Changes that cannot go out come back as refused, each with what it was and why.
  using Kind = E::ChangeRefused::Kind;
  // A fresh random id that belongs to no conversation of Alice's, so the three changes below
  // cannot be sent.
  const common::Uuid elsewhere = common::Uuid::random_v4();
  alice_->send(C::EditMessage{elsewhere, hello, "nope"});
  alice_->send(C::SendReaction{elsewhere, hello, "👍", false});
  alice_->send(C::DeleteMessage{elsewhere, hello});
  struct Expected {
    Kind kind;
    std::string text;
    bool add;
  };
  // The refusals are expected in the order of the commands. The text field holds what was being
  // sent: the new text for the edit, the emoji for the reaction, nothing for the deletion.
  for (const Expected& expected : {Expected{Kind::Edit, "nope", false}, Expected{Kind::Reaction, "👍", false},
                                   Expected{Kind::Delete, "", false}}) {
    auto refused = await<E::ChangeRefused>(alice_, {});
    EXPECT_EQ(refused.kind, expected.kind);
    EXPECT_EQ(refused.conversation_id, elsewhere);
    EXPECT_EQ(refused.message_id, hello);
    EXPECT_EQ(refused.text, expected.text);
    EXPECT_EQ(refused.add, expected.add);
    EXPECT_FALSE(refused.reason.text().empty());
  }

  bob_->send(C::SendTyping{conversation_});
  // Waits until Bob's typing has been dealt with; otherwise Alice's poll could ask before there is
  // anything to report.
  settle(bob_);
  alice_->send(C::PollActivity{conversation_});
  auto typing = await<E::Typing>(alice_, {});
  EXPECT_EQ(typing.conversation_id, conversation_);
  // Looks for Bob in the list instead of comparing all of it, so other ids in it do no harm.
  EXPECT_NE(std::find(typing.user_ids.begin(), typing.user_ids.end(), bob_.user_id), typing.user_ids.end());
  EXPECT_EQ(alice_->next_as<E::Presence>().conversation_id, conversation_);

  // Whatever the two fetched meanwhile, no message was shown twice.
  log(alice_, settle(alice_));
  log(bob_, settle(bob_));
}

TEST_F(ExchangeTest, AForwardNamesTheFirstAuthorAndIsNeverNested) {
  alice_->send(C::SendMessage{conversation_, "original", std::nullopt, false});
  sent(alice_, "original");
  batch_with(bob_, "original");

  // The name is left empty and just the author's id is given, so the alice_.name expected below
  // has to be found from that id.
  bob_->send(C::ForwardMessage{conversation_, "original", "", conversation_, alice_.user_id});
  auto own = await<E::Messages>(bob_, {});
  ASSERT_EQ(own.entries.size(), 1u);
  ASSERT_TRUE(own.entries[0].text.starts_with(kOwnMarker));
  // The own marker is put in front for display and is not part of the payload, so it must come off
  // before parsing.
  auto forwarded = core::parse_forwarded(without_own_marker(own.entries[0].text));
  ASSERT_TRUE(forwarded.has_value());
  EXPECT_EQ(forwarded->from, alice_.name);
  EXPECT_EQ(forwarded->inner, "original");
  EXPECT_EQ(bob_->next_as<E::MessageSender>().sender_id, bob_.user_id);

  // Forwarded again, by its text as stored: the first author stays, nothing is nested.
  const std::string payload(without_own_marker(own.entries[0].text));
  // Both the name and the id given here point away from Alice. The author already written in the
  // payload must win, and inner must still be the bare text, not a forward within a forward.
  alice_->send(C::ForwardMessage{conversation_, payload, "someone else", conversation_, bob_.user_id});
  auto again = await<E::Messages>(alice_, {});
  auto twice = core::parse_forwarded(without_own_marker(again.entries.at(0).text));
  ASSERT_TRUE(twice.has_value());
  EXPECT_EQ(twice->from, alice_.name);
  EXPECT_EQ(twice->inner, "original");

  // Bob sees the payload without a marker, since for him it is Alice's message; batch_with
  // compares the whole text, so the marker has to be removed for the match.
  auto arrived = batch_with(bob_, std::string(without_own_marker(again.entries.at(0).text)));
  EXPECT_EQ(of_type<E::MessageSender>(arrived).front().sender_id, alice_.user_id);
}

TEST_F(ExchangeTest, APeerTextBeginningWithTheOwnMarkerStaysThePeers) {
  const std::string text = std::string(kOwnMarker) + "look @" + alice_.name;
  bob_->send(C::SendMessage{conversation_, text, std::nullopt, false});
  // The marker is added even though the text begins with one, so Bob's own entry starts with it
  // twice.
  sent(bob_, text);
  alice_->wait_for<E::Messages>([&](const E::Messages& messages) {
    if (messages.conversation_id != conversation_) return false;
    for (const auto& entry : messages.entries) {
      // Alice must get the text exactly as Bob sent it, with the one marker he typed; a version
      // with the marker removed or doubled would not match here.
      if (entry.text != text) continue;
      EXPECT_FALSE(entry.own);
      // Another user's text counts as mentioning the user, whatever it begins with.
      EXPECT_TRUE(messages.mentions_me);
      return true;
    }
    // Batches without the text are passed over and the wait goes on.
    return false;
  });
}

TEST_F(ExchangeTest, ACallSignalCountsOnlyWhenItsSenderIsTheOneWhoSentIt) {
  const common::Uuid someone_else = common::Uuid::random_v4();
  // Bob sends both signals, but this one claims the presence of another user. It goes out first,
  // so if it were believed, the stranger would turn up in the list of recent users.
  const std::string forged = crypto::encode_call_envelope({crypto::CallSignal::Presence{someone_else}});
  const std::string genuine = crypto::encode_call_envelope({crypto::CallSignal::Presence{bob_.user_id}});
  bob_->send(C::SendMessage{conversation_, forged, std::nullopt, false});
  bob_->send(C::SendMessage{conversation_, genuine, std::nullopt, false});
  auto recent = alice_->wait_for<E::RecentUsers>(
      [&](const E::RecentUsers& users) { return users.conversation_id == conversation_; });
  // The comparison is with the whole list: Bob must be in it through the genuine signal, and
  // nobody else may be.
  EXPECT_EQ(recent.user_ids, std::vector<common::Uuid>{bob_.user_id});
}

TEST_F(ExchangeTest, ARestartOfBothLoadsTheHistoryWithItsTimes) {
  alice_->send(C::SendMessage{conversation_, "before the restart", std::nullopt, false});
  const std::int64_t id = sent(alice_, "before the restart");
  batch_with(bob_, "before the restart");
  // Both are closed before either signs in again, so what they show next comes from their stored
  // histories.
  alice_->close();
  bob_->close();

  for (Person* person : {&alice_, &bob_}) {
    sign_in(*person);
    const bool own = person == &alice_;
    // The positions check the order a window relies on: signed in, then the history, then its
    // times, then the senders of its messages.
    const int logged_in = position_of<E::LoggedIn>(sign_in_events);
    const int history_at = position_of<E::History>(
        sign_in_events, [&](const E::History& history) { return history.conversation_id == conversation_; });
    const int times_at = position_of<E::MessageTimes>(sign_in_events);
    const int sender_at = position_of<E::MessageSender>(
        sign_in_events, [&](const E::MessageSender& sender) { return sender.message_id == id; });
    ASSERT_GE(logged_in, 0);
    ASSERT_GT(history_at, logged_in) << person->name;
    ASSERT_GT(times_at, history_at);
    ASSERT_GT(sender_at, times_at);
    const auto& history = *sign_in_events[history_at].as<E::History>();
    // The same stored message reads differently on each side: Alice gets it with the marker and
    // own set, Bob gets the plain text with own false.
    const DisplayEntry expected{id, (own ? std::string(kOwnMarker) : std::string()) + "before the restart", own};
    EXPECT_NE(std::find(history.entries.begin(), history.entries.end(), expected), history.entries.end());
    const auto& times = *sign_in_events[times_at].as<E::MessageTimes>();
    // The time itself depends on when the test runs, so it is enough that this message has one.
    EXPECT_TRUE(std::any_of(times.times.begin(), times.times.end(),
                            [&](const MessageTime& time) { return time.message_id == id && !time.created_at.empty(); }));
  }
}

}  // namespace
}  // namespace tirna::backend::testing::messages_tests
