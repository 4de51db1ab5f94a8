// Message and group-state records.

#include <gtest/gtest.h>

#include "tirna/core/wire/messages.hpp"
#include "wire_test_support.hpp"

namespace tirna::core::wire_tests {
namespace {

using common::json::Fault;
using testing::fault_of;
using testing::fault_text;
using testing::with_uuid;

// Covers the path from the reply text to the id-to-time map: read_raw_messages keeps entries in
// order, repeats included, and collect_string_map then reduces them to the ids that have a time.
TEST(WireMessages, RawMessagesAndTheirTimes) {
  // Five entries with ids 1, 2, 3, 1, 4. Their created_at is, in turn, "t1", null, cut off the end
  // of the array, "t1-again" and a missing key.
  const auto messages = read_raw_messages(with_uuid(
      R"([{"id":1,"sender_user_id":U,"ciphertext":"not base64","created_at":"t1"},)"
      R"({"id":2,"sender_user_id":U,"ciphertext":"c","created_at":null},)"
      R"([3,U,"c"],[1,U,"c","t1-again"],{"id":4,"sender_user_id":U,"ciphertext":"c"}])"));
  ASSERT_TRUE(messages) << messages.error().text();
  ASSERT_EQ(messages->size(), 5u);
  // Reading does not decode the ciphertext, so text that is not base64 still gets through.
  EXPECT_EQ((*messages)[0].ciphertext, "not base64");
  EXPECT_FALSE((*messages)[1].created_at);
  EXPECT_FALSE((*messages)[2].created_at);
  EXPECT_FALSE((*messages)[4].created_at);

  // Ids 2, 3 and 4 have no time and are left out. Id 1 occurs twice and the later entry replaces
  // "t1", so one pair remains.
  const MessageTimes times = collect_string_map(*messages);
  EXPECT_EQ(times, (MessageTimes{{1, "t1-again"}}));
  EXPECT_TRUE(collect_string_map({}).empty());
  EXPECT_TRUE(read_raw_messages("[]")->empty());

  // The message counts every field of the record, the optional one too: it says 4, although the
  // three-value array above was accepted.
  EXPECT_EQ(fault_text(read_raw_messages(with_uuid(R"([[1,U]])"))),
            "invalid length 2, expected struct RawMessage with 4 elements");
  // A fractional id, a quoted id and a sender that is no UUID. The loop checks just that the read
  // fails, not which fault it gives.
  for (const char* bad : {R"([{"id":5.0,"sender_user_id":U,"ciphertext":"c"}])",
                          R"([{"id":"5","sender_user_id":U,"ciphertext":"c"}])",
                          R"([{"id":5,"sender_user_id":"someone","ciphertext":"c"}])"}) {
    EXPECT_FALSE(read_raw_messages(with_uuid(bad))) << bad;
  }
}

TEST(WireMessages, PendingWelcomesAndKeyPackages) {
  const auto welcomes = read_pending_welcomes(with_uuid(R"([[7,U,"w","t"]])"));
  ASSERT_TRUE(welcomes);
  EXPECT_EQ((*welcomes)[0].id, 7);
  EXPECT_EQ((*welcomes)[0].ratchet_tree_bytes, "t");
  // ratchet_tree_bytes is required in both forms. A null gives wrong_kind, a missing key gives a
  // missing-field fault, and a short array gives a length fault.
  EXPECT_EQ(fault_of(read_pending_welcomes(
                with_uuid(R"([{"id":7,"conversation_id":U,"welcome_bytes":"w","ratchet_tree_bytes":null}])"))),
            Fault::wrong_kind);
  EXPECT_EQ(fault_text(read_pending_welcomes(with_uuid(R"([{"id":7,"conversation_id":U,"welcome_bytes":"w"}])"))),
            "missing field `ratchet_tree_bytes`");
  EXPECT_EQ(fault_text(read_pending_welcomes(with_uuid(R"([[7,U,"w"]])"))),
            "invalid length 3, expected struct RawPendingWelcome with 4 elements");

  const auto claimed = read_claimed_key_packages(with_uuid(R"({"key_packages":[{"device_id":U,"key_package_bytes":"k"},[U,"k2"]]})"));
  ASSERT_TRUE(claimed);
  ASSERT_EQ(claimed->key_packages.size(), 2u);
  EXPECT_EQ(claimed->key_packages[1].key_package_bytes, "k2");
  EXPECT_TRUE(read_claimed_key_packages(R"({"key_packages":[]})")->key_packages.empty());
  // A fault inside a named field ends with that field's name. Faults in a bare top-level list,
  // such as the pending welcomes above, carry no such ending.
  EXPECT_EQ(fault_text(read_claimed_key_packages(with_uuid(R"({"key_packages":[[U]]})"))),
            "invalid length 1, expected struct Kp with 2 elements in `key_packages`");
}

TEST(WireMessages, OneKeyReplies) {
  EXPECT_EQ(fault_text(read_message_id("{}")), "missing field `id`");
  EXPECT_EQ(read_message_id(R"({"id":12,"extra":"x"})")->id, 12);
  EXPECT_EQ(read_message_id_alt("[13]")->id, 13);

  // A missing key, a null and [null] all mean that there is no pinned message. An empty array is
  // still a fault, because the one value has to be written.
  EXPECT_FALSE(read_pinned_message("{}")->message_id);
  EXPECT_FALSE(read_pinned_message(R"({"message_id":null})")->message_id);
  EXPECT_FALSE(read_pinned_message("[null]")->message_id);
  EXPECT_EQ(read_pinned_message("[42]")->message_id, 42);
  EXPECT_EQ(fault_text(read_pinned_message("[]")), "invalid length 0, expected struct Resp with 1 element");

  const auto group_info = read_group_info(R"({"epoch":-1,"group_info":"g"})");
  ASSERT_TRUE(group_info);
  // The epoch is read as a signed number, so -1 passes through without a range fault.
  EXPECT_EQ(group_info->epoch, -1);
  EXPECT_EQ(fault_text(read_group_info("[3]")), "invalid length 1, expected struct Resp with 2 elements");
}

TEST(WireMessages, BareLists) {
  const auto ids = read_id_list(with_uuid("[U,U]"));
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids->size(), 2u);
  EXPECT_TRUE(read_id_list("[]")->empty());
  EXPECT_EQ(fault_of(read_id_list(R"({"ids":[]})")), Fault::wrong_kind);
  // Order and repeats are kept: the list is neither sorted nor made unique.
  EXPECT_EQ(*read_moderated_deletes("[3,1,3]"), (std::vector<std::int64_t>{3, 1, 3}));
  EXPECT_TRUE(read_moderated_deletes("[]")->empty());
  // One unsuitable element fails the whole read; the valid 1 before it is not returned.
  EXPECT_EQ(fault_of(read_moderated_deletes("[1,2.5]")), Fault::wrong_kind);
}

}  // namespace
}  // namespace tirna::core::wire_tests
