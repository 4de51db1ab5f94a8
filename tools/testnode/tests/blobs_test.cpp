// The blob API: size and quota on creation, parts in order, status, completion, ranged reads with
// exact lengths, received marks and deletion.

#include "node_test_support.hpp"

namespace tirna::testnode {
namespace {

using namespace testing;
using platform::http::Method;

// The size of a full part, 1,048,592 bytes. Only the last part of a blob may be shorter.
constexpr std::size_t kPart = 1'048'576 + 16;

class Blobs : public NodeTest {
 protected:
  // Limits this low can be reached with a few parts: one blob may hold 3,145,776 bytes and the
  // quota is 4,194,368.
  Blobs() : NodeTest({.max_blob_bytes = 3 * kPart, .blob_quota_bytes = 4 * kPart}) {}
  void SetUp() override {
    alice = sign_up("alice");
    bob = sign_up("bob");
    carol = sign_up("carol");
    talk = conversation(alice, {&bob});
  }
  // A default Account has an empty token, which stands for alice here and in put_part.
  Got create(std::uint64_t size, const Account& by = {}) {
    const Account& who = by.token.empty() ? alice : by;
    return post("/v1/blobs", {{"conversation_id", str(talk)}, {"device_id", str(who.device)}, {"size", size}}, who.token);
  }
  std::string blob(std::uint64_t size) { return create(size).value()["id"]; }
  // If no answer arrives, the failure is recorded and an empty Got returned, so the caller's own
  // check fails instead of reading a missing response.
  Got put_part(const std::string& id, std::uint64_t index, std::size_t size, std::uint8_t fill = 0,
               const Account& by = {}) {
    auto sent = send(Method::put, "/v1/blobs/" + id + "/parts/" + std::to_string(index), common::Bytes(size, fill),
                     by.token.empty() ? alice.token : by.token);
    EXPECT_TRUE(sent) << sent.error().text();
    return sent ? Got{sent->status, std::string(sent->body.begin(), sent->body.end()), sent->headers} : Got{};
  }
  Got status(const std::string& id) { return get("/v1/blobs/" + id + "/status", alice.token); }
  common::Result<platform::http::Response> range(const std::string& id, const std::string& value, const Account& who) {
    platform::http::Headers headers;
    headers.set("Range", value);
    return send(Method::get, "/v1/blobs/" + id, {}, who.token, std::move(headers));
  }

  Account alice, bob, carol;
  common::Uuid talk;
};

TEST_F(Blobs, CreationChecksTheSizeAndTheQuota) {
  EXPECT_EQ(create(3 * kPart + 1).code(), "file_too_large");
  EXPECT_EQ(create(3 * kPart + 1).status, 413);
  // 15 bytes are refused while 16 are accepted further down, so 16 is the smallest size.
  EXPECT_EQ(create(15).status, 400);
  EXPECT_EQ(create(16, carol).code(), "not_member");
  // Three parts here and one on the next line fill the quota of four, so 16 more bytes are too
  // many. No part has been sent yet: the size announced at creation is what counts.
  const std::string first = blob(3 * kPart);
  EXPECT_EQ(create(kPart).status, 201);
  const Got over = create(16);
  EXPECT_EQ(over.code(), "blob_quota");
  // A blob that another device has received no longer counts.
  for (std::uint64_t i = 0; i < 3; ++i) ASSERT_EQ(put_part(first, i, kPart).status, 204);
  ASSERT_EQ(post("/v1/blobs/" + first + "/complete", json::object(), alice.token).status, 204);
  ASSERT_EQ(post("/v1/blobs/" + first + "/received", {{"device_id", str(bob.device)}}, bob.token).status, 204);
  // The first blob's three parts no longer count, which leaves one part plus these 16 bytes.
  EXPECT_EQ(create(16).status, 201);
  // A blob can be meant for a single device; the request then names for_device_id and no
  // conversation.
  EXPECT_EQ(post("/v1/blobs", {{"for_device_id", str(bob.device)}, {"device_id", str(alice.device)}, {"size", 16}},
                 alice.token).status, 201);
}

TEST_F(Blobs, PartsComeInOrderWithTheirExactSizes) {
  const std::string id = blob(kPart + 17);  // a full part and a last one of 17 bytes
  EXPECT_EQ(status(id).value(), (json{{"received_parts", 0}}));
  // Part 1 has the right size, so the 409 is about the order alone. Part 0 one byte short gives
  // 400 instead.
  EXPECT_EQ(put_part(id, 1, 17).status, 409);
  EXPECT_EQ(put_part(id, 0, kPart - 1).status, 400);
  EXPECT_EQ(post("/v1/blobs/" + id + "/complete", json::object(), alice.token).code(), "blob_incomplete");
  ASSERT_EQ(put_part(id, 0, kPart, 1).status, 204);
  ASSERT_EQ(put_part(id, 0, kPart, 2).status, 204);  // sent again after a lost answer: taken again
  // Sending part 0 twice counts once.
  EXPECT_EQ(status(id).value()["received_parts"], 1);
  // The blob has only parts 0 and 1. An index past the end is a bad request (400), not a matter of
  // order (409).
  EXPECT_EQ(put_part(id, 2, 17).status, 400);
  ASSERT_EQ(put_part(id, 1, 17, 3).status, 204);
  EXPECT_EQ(status(id).value()["received_parts"], 2);
  ASSERT_EQ(post("/v1/blobs/" + id + "/complete", json::object(), alice.token).status, 204);
  // Completing the blob closes it: even a part that could be sent again before is now refused.
  EXPECT_EQ(put_part(id, 1, 17).status, 409);
  EXPECT_EQ(get("/v1/blobs/" + id + "/status", bob.token).status, 404);  // the uploader's only

  // Bob belongs to the conversation, yet only the uploader may send parts, and the blob looks
  // absent to him.
  EXPECT_EQ(put_part(id, 0, 16, 0, bob).status, 404);
  EXPECT_EQ(put_part(blob(kPart + 17), 1, 17).code(), "blob_part_order");
}

TEST_F(Blobs, RangesAreServedWithExactLengths) {
  const std::string id = blob(kPart + 17);
  ASSERT_EQ(put_part(id, 0, kPart, 1).status, 204);
  EXPECT_EQ(range(id, "bytes=0-15", bob)->status, 404);  // not complete yet
  ASSERT_EQ(put_part(id, 1, 17, 2).status, 204);
  ASSERT_EQ(post("/v1/blobs/" + id + "/complete", json::object(), alice.token).status, 204);

  struct Case {
    std::string range;
    std::size_t first;
    std::size_t length;
  };
  // The blob has 1,048,609 bytes. The ranges cover the first part exactly, two bytes on each side
  // of the border between the parts, the last 17 bytes through an open end, and an end beyond the
  // blob, which is cut to byte 1,048,608 and so leaves 9.
  for (const Case& c : {Case{"bytes=0-1048591", 0, kPart}, Case{"bytes=1048590-1048593", kPart - 2, 4},
                        Case{"bytes=1048592-", kPart, 17}, Case{"bytes=1048600-9999999", kPart + 8, 9}}) {
    auto got = range(id, c.range, bob);
    ASSERT_TRUE(got) << c.range;
    EXPECT_EQ(got->status, 206) << c.range;
    ASSERT_EQ(got->body.size(), c.length) << c.range;
    // The first part was filled with 1 and the second with 2, so the position in the whole blob
    // tells which value to expect.
    for (std::size_t i = 0; i < c.length; ++i) ASSERT_EQ(got->body[i], c.first + i < kPart ? 1 : 2) << c.range << " at " << i;
    // The end in Content-Range is inclusive, hence the minus one: the second case gives "bytes
    // 1048590-1048593/1048609".
    EXPECT_EQ(*got->headers.find("Content-Range"), "bytes " + std::to_string(c.first) + "-" +
                                                       std::to_string(c.first + c.length - 1) + "/" + std::to_string(kPart + 17));
  }
  // In turn: an end before the start, a start just past the last byte (1,048,608), a unit other
  // than bytes, and a start that is no number.
  for (const std::string bad : {"bytes=5-2", "bytes=1048609-", "lines=0-1", "bytes=x-1"}) {
    EXPECT_EQ(range(id, bad, bob)->status, 416) << bad;
  }
  EXPECT_EQ(range(id, "bytes=0-1", carol)->status, 404);
  EXPECT_EQ(get("/v1/blobs/" + id, bob.token).body.size(), kPart + 17);

  // Bob's token does not go with alice's device, so the mark is refused. Nor may he delete the
  // blob, being only a recipient.
  EXPECT_EQ(post("/v1/blobs/" + id + "/received", {{"device_id", str(alice.device)}}, bob.token).status, 404);
  EXPECT_EQ(del("/v1/blobs/" + id, bob.token).status, 404);
  ASSERT_EQ(del("/v1/blobs/" + id, alice.token).status, 204);
  EXPECT_EQ(range(id, "bytes=0-1", bob)->status, 404);
}

}  // namespace
}  // namespace tirna::testnode
