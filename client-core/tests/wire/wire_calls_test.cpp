// Call and media records, and the saved call volumes.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tirna/core/wire/calls.hpp"
#include "tirna/core/wire/peer_volumes.hpp"
#include "wire_test_support.hpp"

namespace tirna::core::wire_tests {
namespace {

using common::json::Fault;
using testing::fault_of;
using testing::fault_text;
using testing::with_uuid;

// The config may come as an object or as an array with the fields in order. An empty list of STUN
// addresses is fine, but null in its place is refused, and so is a list that is not all strings.
TEST(WireCalls, TurnConfig) {
  const auto config = read_turn_config(R"([[],"turn:t","u","c"])");
  ASSERT_TRUE(config);
  EXPECT_TRUE(config->stun_urls.empty());
  EXPECT_EQ(read_turn_config(R"({"stun_urls":["stun:a","stun:b"],"turn_url":"t","username":"u","credential":"c"})")
                ->stun_urls.size(),
            2u);
  EXPECT_EQ(fault_of(read_turn_config(R"({"stun_urls":null,"turn_url":"t","username":"u","credential":"c"})")),
            Fault::wrong_kind);
  EXPECT_EQ(fault_of(read_turn_config(R"({"stun_urls":[1],"turn_url":"t","username":"u","credential":"c"})")),
            Fault::wrong_kind);
  // `username` is missing as well, but the error names only `stun_urls`.
  EXPECT_EQ(fault_text(read_turn_config(R"({"turn_url":"t","credential":"c"})")), "missing field `stun_urls`");
}

// A join path must begin with a single slash and give no way to name another host. The readable
// cases show that an ordinary query is allowed, and that %40 passes where a bare @ does not.
TEST(WireCalls, MediaTokenJoinPathMustStayOnTheNode) {
  for (const char* path : {"/", "/media/join", "/sfu/v1/join?room=a&x=%40", "/a/b.c"}) {
    const auto token = read_media_token(std::string(R"({"token":"t","join_path":")") + path + "\"}");
    ASSERT_TRUE(token) << path;
    EXPECT_EQ(token->join_path, path);
  }
  // The last escapes are resolved by JSON and not by C++, so the rule is tested on the decoded
  // text: a backslash, a tab and the DEL character. The case with `?u=` shows that the query is
  // checked too, even though the path starts properly.
  for (const char* path : {"", "@evil.host/x", "//evil.host/x", "/x@evil.host", "/x\\\\y", "https://evil.host/x",
                           "/r?u=https://evil", "media/join", "/a\\tb", "/a\\u007fb"}) {
    const auto token = read_media_token(std::string(R"({"token":"t","join_path":")") + path + "\"}");
    EXPECT_EQ(fault_of(token), Fault::invalid_value) << path;
    if (!token) {
      EXPECT_EQ(fault_text(token), "invalid value, expected a path on the node in `join_path`") << path;
      // The refused value comes from outside, so the error may name the field but must not repeat
      // the text.
      EXPECT_EQ(token.error().text().find("evil"), std::string::npos);
    }
  }
  EXPECT_EQ(fault_text(read_media_token(R"({"token":"t"})")), "missing field `join_path`");
  // The array form has no names to report, so a missing field shows up as a wrong length instead.
  EXPECT_EQ(fault_text(read_media_token(R"(["t"])")), "invalid length 1, expected struct MediaToken with 2 elements");
}

TEST(WireCalls, SmallReplies) {
  EXPECT_EQ(read_sdp_answer(R"({"sdp":"v=0"})")->sdp, "v=0");
  EXPECT_EQ(fault_text(read_sdp_answer("[]")), "invalid length 0, expected struct Answer with 1 element");
  EXPECT_EQ(read_image_b64(R"(["aW1n"])")->image_b64, "aW1n");
  EXPECT_EQ(read_created_blob(with_uuid(R"({"id":U})"))->id, testing::test_uuid());
  EXPECT_EQ(fault_of(read_created_blob(R"({"id":"blob"})")), Fault::not_a_uuid);
}

TEST(WirePeerVolumes, Reading) {
  // Keys are accepted in upper case and in braces, and lead to the same user as the plain form.
  // 1e39 is beyond the range of a float and becomes infinite.
  const auto volumes = read_peer_volumes(
      R"({"67E55044-10B1-426F-9247-BB680E5FE0C8":0.5,"{00000000-0000-0000-0000-000000000001}":2,)"
      R"("00000000-0000-0000-0000-000000000002":1e39})");
  ASSERT_TRUE(volumes) << volumes.error().text();
  EXPECT_EQ(volumes->size(), 2u);  // the infinite gain counts as no entry
  EXPECT_EQ(volumes->at(testing::test_uuid()), 0.5f);
  // Reading keeps a gain of 2 as it stands; it is `stored_gain` that turns anything from full
  // volume up into no entry.
  EXPECT_EQ(stored_gain(volumes->at(*common::Uuid::parse("00000000-0000-0000-0000-000000000001"))), std::nullopt);
  EXPECT_TRUE(read_peer_volumes("{}")->empty());
  // One bad key or gain fails the whole text. An empty text is an error too, unlike an empty
  // object.
  for (const char* bad : {"", "null", "[]", "5", R"({"nobody":0.5})", R"({"67e55044-10b1-426f-9247-bb680e5fe0c8":"0.5"})",
                          R"({"67e55044-10b1-426f-9247-bb680e5fe0c8":null})"}) {
    EXPECT_FALSE(read_peer_volumes(bad)) << bad;
  }
}

// The rule for what is saved: gains are clamped to the range 0 to 1, full volume is stored as no
// entry, and a gain that is not finite gives no entry either.
TEST(WirePeerVolumes, StoredGains) {
  EXPECT_EQ(stored_gain(1.0f), std::nullopt);
  // Half an epsilon falls midway between 1 and the next float and rounds back to 1, so this counts
  // as full volume.
  EXPECT_EQ(stored_gain(1.0f + std::numeric_limits<float>::epsilon() / 2), std::nullopt);
  EXPECT_EQ(stored_gain(1.5f), std::nullopt);
  // Zero is a real entry, a silenced user, and must not be confused with having no entry.
  EXPECT_EQ(stored_gain(-0.5f), 0.0f);
  EXPECT_EQ(stored_gain(0.25f), 0.25f);
  EXPECT_EQ(stored_gain(std::numeric_limits<float>::quiet_NaN()), std::nullopt);
  // Finiteness has to be tested before clamping, or minus infinity would be stored as 0.
  EXPECT_EQ(stored_gain(-std::numeric_limits<float>::infinity()), std::nullopt);

  PeerVolumes volumes;
  const auto user = testing::test_uuid();
  set_peer_volume(volumes, user, -0.5f);
  EXPECT_EQ(write_peer_volumes(volumes), std::string("{\"") + testing::uuid_text + "\":0.0}");
  set_peer_volume(volumes, user, 0.3f);
  // The gain is written in the short form of a float; widened to double, 0.3f would print as
  // 0.30000001192092896.
  EXPECT_EQ(write_peer_volumes(volumes), std::string("{\"") + testing::uuid_text + "\":0.3}");
  // Going back to full volume removes the entry that was there.
  set_peer_volume(volumes, user, 1.0f);
  EXPECT_TRUE(volumes.empty());
  EXPECT_EQ(write_peer_volumes(volumes), "{}");
  set_peer_volume(volumes, user, std::numeric_limits<float>::infinity());
  EXPECT_TRUE(volumes.empty());
}

TEST(WirePeerVolumes, WrittenFormReadsBack) {
  PeerVolumes volumes;
  for (int i = 0; i < 20; ++i) {
    // The gains run from 0 to 0.999. Staying under 1 matters, because a gain of 1 would leave no
    // entry and the maps would differ in size.
    set_peer_volume(volumes, common::Uuid::random_v4(), static_cast<float>(i) / 19.0f * 0.999f);
  }
  const std::string text = write_peer_volumes(volumes);
  EXPECT_EQ(text.find(' '), std::string::npos);
  const auto read_back = read_peer_volumes(text);
  ASSERT_TRUE(read_back) << read_back.error().text();
  // The comparison is exact, so the text must carry enough digits to give back the same float.
  EXPECT_EQ(*read_back, volumes);
}

TEST(WirePeerVolumes, UpdateKeepsEveryReadableEntry) {
  const std::string other = "00000000-0000-0000-0000-0000000000aa";
  // One bad key and one string gain make the entry unreadable as a whole...
  const std::string stored = std::string(R"({"not-a-user":0.5,")") + other + R"(":0.25,")" + testing::uuid_text +
                             R"(":"0.5","00000000-0000-0000-0000-0000000000bb":7})";
  EXPECT_FALSE(read_peer_volumes(stored));
  // ...but saving a change keeps the volumes that can still be read, under the rule of a change
  // (7 is clamped to full volume, which has no entry).
  PeerVolumes volumes = peer_volumes_for_update(common::json::Input(stored));
  // The stored gain of this user was a string and could not be kept, so the new value goes in as a
  // fresh entry.
  set_peer_volume(volumes, testing::test_uuid(), 0.75f);
  const auto saved = read_peer_volumes(write_peer_volumes(volumes));
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, (PeerVolumes{{*common::Uuid::parse(other), 0.25f}, {testing::test_uuid(), 0.75f}}));

  // Nothing stored, text that is not JSON and JSON that is not an object all start from an empty
  // map, so a change can still be saved.
  EXPECT_TRUE(peer_volumes_for_update(std::nullopt).empty());
  EXPECT_TRUE(peer_volumes_for_update(common::json::Input("not json")).empty());
  EXPECT_TRUE(peer_volumes_for_update(common::json::Input("[1]")).empty());
}

}  // namespace
}  // namespace tirna::core::wire_tests
