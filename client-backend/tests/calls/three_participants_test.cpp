// Three participants, through the test media server and as a mesh of direct links: each hears
// each of the others (the third turned down to zero), deafen silences only the deafened one's
// playback, and one leaving is dropped from the others' lists and ends its room once.

#include <gtest/gtest.h>

#include "call_users.hpp"
#include "core_test_support.hpp"

namespace tirna::backend::testing::calls_tests {
namespace {

using C = BackendCommand;
using E = BackendEvent;


class ThreeParticipantsTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { ASSERT_TRUE(i18n::set_language("en")); }
  bool mesh() const { return GetParam(); }
  CallNode net_{GetParam()};
  core::testing::TempFolder folder_;
};

// `listener` hears `speaker` alone at the sent level while `muted_peer` is turned down to zero.
void expect_hears_alone(CallUser& listener, const CallUser& speaker, const CallUser& muted_peer) {
  listener->send(C::SetPeerVolume{muted_peer.id(), 0.0f});
  listener->send(C::SetPeerVolume{speaker.id(), 1.0f});
  settle(*listener.user.window);
  const std::size_t from = listener.heard->played() + kHalfSecond;
  EXPECT_TRUE(listener.heard->wait_for(kHalfSecond, holds_tone, from))
      << listener.user.name << " does not hear " << speaker.user.name << " alone";
}

TEST_P(ThreeParticipantsTest, EachHearsEachOtherDeafenSilencesAndOneLeaving) {
  CallUser alice = call_user(*net_.node, folder_.path(), "alice");
  CallUser bob = call_user(*net_.node, folder_.path(), "bob");
  CallUser carol = call_user(*net_.node, folder_.path(), "carol");
  NodeUsers users(*net_.node, folder_.path());
  const auto conversation = users.conversation(alice.user, {&bob.user, &carol.user});

  join(alice, conversation);
  join(bob, conversation);
  join(carol, conversation);
  CallUser* all[] = {&alice, &bob, &carol};
  for (int i = 0; i < 3; ++i) {
    CallUser& listener = *all[i];
    CallUser& first = *all[(i + 1) % 3];
    CallUser& second = *all[(i + 2) % 3];
    expect_hears_alone(listener, first, second);
    expect_hears_alone(listener, second, first);
    listener->send(C::SetPeerVolume{first.id(), 1.0f});
  }

  // Deafened, alice plays nothing while bob goes on hearing.
  alice->send(C::SetDeafened{true});
  settle(*alice.user.window);
  const std::size_t alice_played = alice.heard->played();
  EXPECT_TRUE(bob.heard->wait_for(kHalfSecond, holds_tone, bob.heard->played() + kHalfSecond));
  EXPECT_LE(alice.heard->played(), alice_played + 960) << "alice plays while deafened";
  alice->send(C::SetDeafened{false});
  EXPECT_TRUE(alice.heard->wait_for(kHalfSecond, [](const auto& last) { return rms(last) > 1000; },
                                    alice_played + kHalfSecond));

  alice->wait_for<E::RoomUpdate>([&](const E::RoomUpdate& update) { return lists(update, carol.id(), true); });
  carol->send(C::LeaveRoom{});
  EXPECT_FALSE(carol->wait_for<E::RoomClosed>().reason.has_value());
  for (const auto& event : settle(*carol.user.window)) EXPECT_FALSE(event.is<E::RoomClosed>()) << "a second RoomClosed";
  for (CallUser* other : {&alice, &bob}) {
    (*other)->wait_for<E::RoomUpdate>([&](const E::RoomUpdate& update) { return !lists(update, carol.id()); });
  }
}

INSTANTIATE_TEST_SUITE_P(Rooms, ThreeParticipantsTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Mesh" : "MediaServer"; });

}  // namespace
}  // namespace tirna::backend::testing::calls_tests
