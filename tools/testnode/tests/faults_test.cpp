// Every fault switch, seen from the project's HTTP client, and what the route did meanwhile.

#include <thread>

#include "node_test_support.hpp"
#include "tirna/platform/http/failure.hpp"

namespace tirna::testnode {
namespace {

using namespace testing;
using platform::http::FailureKind;
using platform::http::Method;

// Arms the node with faults per path and checks two sides of each: what the client receives and
// whether the route ran. SetUp makes one account and a conversation whose message count, read by
// stored(), is the evidence that a post took effect. Faults are queued by path and used up by
// matching requests, so a test arms one, sends the request it is meant for, and then counts. Blob
// parts, blob status and canned replies have switches of their own on the node.
class Faults : public NodeTest {
 protected:
  void SetUp() override {
    alice = sign_up("alice");
    talk = conversation(alice);
    path = "/v1/conversations/" + str(talk) + "/messages";
  }
  // Reads by GET on the very path the tests put faults on. Faults meant for a post are therefore
  // limited to POST, or this count would use them up.
  std::size_t stored() { return get(path + "?since=0", alice.token).value().size(); }
  // Returns the client's own result, so that a test can examine a transfer that broke and not just
  // an HTTP status.
  common::Result<platform::http::Response> post_raw(platform::http::TimeLimits limits = {}) {
    const std::string body = json{{"ciphertext", b64(bytes_of("x"))}}.dump();
    return send_fresh(Method::post, path, bytes_of(body), alice.token, limits);
  }

  Account alice;
  common::Uuid talk;
  std::string path;
};

TEST_F(Faults, ARefusalServedNTimesKeepsTheRouteFromRunning) {
  // The last argument is the number of refusals: two posts get 503, and the third one below
  // reaches the route.
  node_.add_fault(path, Fault::refuse(503, R"({"code":"busy"})", 2).only("POST"));
  EXPECT_EQ(get(path + "?since=0", alice.token).status, 200);  // another method passes
  for (int i = 0; i < 2; ++i) {
    const Got refused = post_message(talk, alice);
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.code(), "busy");
  }
  EXPECT_EQ(stored(), 0u);
  EXPECT_EQ(post_message(talk, alice).status, 200);
  EXPECT_EQ(stored(), 1u);
}

TEST_F(Faults, OneUnauthorizedThenTheSameTokenWorks) {
  // Without a count the fault serves one request, so the token itself stays valid and works on the
  // next call.
  node_.add_fault("/v1/devices", Fault::unauthorized());
  const Got refused = get("/v1/devices", alice.token);
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.code(), "unauthorized");
  EXPECT_EQ(get("/v1/devices", alice.token).status, 200);
}

TEST_F(Faults, ADroppedRequestNeverRunsALostAnswerDid) {
  node_.add_fault(path, Fault::dropped().only("POST"));
  auto dropped = post_raw();
  EXPECT_FALSE(dropped);
  EXPECT_EQ(stored(), 0u);

  // The client sees a failure in both cases; the count tells them apart, 0 after the dropped
  // request and 1 after the lost answer.
  node_.add_fault(path, Fault::answer_lost().only("POST"));
  auto lost = post_raw();
  EXPECT_FALSE(lost);
  EXPECT_EQ(stored(), 1u);
}

TEST_F(Faults, AReplacedAnswerComesAfterTheRouteRan) {
  node_.add_fault(path, Fault::answer_replaced(409, R"({"code":"stale_epoch"})").only("POST"));
  auto replaced = post_raw();
  ASSERT_TRUE(replaced) << replaced.error().text();
  EXPECT_EQ(replaced->status, 409);
  // The client was told 409, yet its message is stored, so a client that simply posts again ends
  // up with two.
  EXPECT_EQ(stored(), 1u);
  EXPECT_EQ(post_message(talk, alice).status, 200);
  EXPECT_EQ(stored(), 2u);
}

TEST_F(Faults, AHeldRequestRunsOnlyOnceReleased) {
  node_.add_fault(path, Fault::held().only("POST"));
  // Starts as a failure, so the check after the join cannot pass unless the thread has stored a
  // real answer.
  common::Result<platform::http::Response> answer = common::fail("not answered");
  std::thread poster([&] { answer = post_raw(); });
  // Without this wait a count of 0 could just mean that the post had not reached the node yet.
  ASSERT_TRUE(node_.wait_for_held(1, 30s));
  EXPECT_EQ(stored(), 0u);  // other requests pass meanwhile, and the route has not run
  node_.release_held();
  // The thread writes to answer by reference, so it may be read only after the join.
  poster.join();
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(stored(), 1u);
}

TEST_F(Faults, ALateHeadRunsIntoTheClientsHeadLimit) {
  node_.add_fault(path, Fault::late_head(10s).only("POST"));
  auto late = post_raw({.head = 200ms});
  ASSERT_FALSE(late);
  EXPECT_EQ(platform::http::failure_kind(late.error()), FailureKind::head_timed_out);
  EXPECT_EQ(stored(), 1u);  // the route ran before the answer was held back
}

TEST_F(Faults, ALateBodyComesAfterTheHead) {
  node_.add_fault(path, Fault::late_body(10s).only("POST"));
  // The head has 5 s and arrives in time; the 500 ms total runs out while the body is held back,
  // hence timed_out and not head_timed_out.
  auto late = post_raw({.head = 5s, .total = 500ms});
  ASSERT_FALSE(late);
  EXPECT_EQ(platform::http::failure_kind(late.error()), FailureKind::timed_out);

  node_.add_fault(path, Fault::late_body(50ms).only("POST"));
  auto slow = post_raw();
  ASSERT_TRUE(slow) << slow.error().text();
  // Message 1 is the post that timed out above: its route had run all the same.
  EXPECT_EQ(json::parse(slow->body)["id"], 2);
}

TEST_F(Faults, AShortBodyBreaksTheTransfer) {
  node_.add_fault(path, Fault::short_body(3).only("GET"));
  // Gives the list an entry, so the body is longer than the two bytes of an empty array.
  post_message(talk, alice);
  auto cut = send_fresh(Method::get, path + "?since=0", {}, alice.token);
  ASSERT_FALSE(cut);
  EXPECT_EQ(platform::http::failure_kind(cut.error()), FailureKind::other);
  // This count is itself a GET on the path; it passes because the cut answer used up the fault.
  EXPECT_EQ(stored(), 1u);
}

TEST_F(Faults, FaultsOfOnePathAreUsedUpInOrderAndCanBeCleared) {
  node_.add_fault("/v1/devices", Fault::refuse(500));
  node_.add_fault("/v1/devices", Fault::refuse(502));
  EXPECT_EQ(get("/v1/devices", alice.token).status, 500);
  EXPECT_EQ(get("/v1/devices", alice.token).status, 502);
  EXPECT_EQ(get("/v1/devices", alice.token).status, 200);
  node_.add_fault("/v1/devices", Fault::refuse(500, "", 5));
  node_.clear_faults();
  EXPECT_EQ(get("/v1/devices", alice.token).status, 200);
}

TEST_F(Faults, ACannedReplyStillReplacesThePath) {
  node_.set_reply("/v1/devices", {.status = 418, .body = "{}", .times = 1});
  EXPECT_EQ(get("/v1/devices", alice.token).status, 418);
  EXPECT_EQ(get("/v1/devices", alice.token).status, 200);
}

TEST_F(Faults, ABlobPartFailsNTimesAndTheStatusCanBeMisreported) {
  // The blob is declared as two of these, 2 × 1,048,592 = 2,097,184 bytes, so it has parts 0 and
  // 1.
  constexpr std::size_t kPart = 1'048'576 + 16;
  const std::string id =
      post("/v1/blobs", {{"conversation_id", str(talk)}, {"device_id", str(alice.device)}, {"size", 2 * kPart}}, alice.token)
          .value()["id"];
  const auto part = [&](std::uint64_t index) {
    return send(Method::put, "/v1/blobs/" + id + "/parts/" + std::to_string(index), common::Bytes(kPart), alice.token)->status;
  };
  // Part 1 is refused three times while part 0 passes, and refused uploads do not count as
  // received: the status stays at 1 until the fourth try.
  node_.fail_blob_part(1, 3);
  EXPECT_EQ(part(0), 204);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(part(1), 503);
  EXPECT_EQ(get("/v1/blobs/" + id + "/status", alice.token).value()["received_parts"], 1);
  EXPECT_EQ(part(1), 204);

  node_.misreport_blob_status(-1);
  EXPECT_EQ(get("/v1/blobs/" + id + "/status", alice.token).value()["received_parts"], 1);
  // The offset is added to the true count for two answers: 2 + 3 = 5 twice, then 2 again.
  node_.misreport_blob_status(+3, 2);
  EXPECT_EQ(get("/v1/blobs/" + id + "/status", alice.token).value()["received_parts"], 5);
  EXPECT_EQ(get("/v1/blobs/" + id + "/status", alice.token).value()["received_parts"], 5);
  EXPECT_EQ(get("/v1/blobs/" + id + "/status", alice.token).value()["received_parts"], 2);
  // 2 - 10 would be negative; the reported count stops at 0.
  node_.misreport_blob_status(-10);
  EXPECT_EQ(get("/v1/blobs/" + id + "/status", alice.token).value()["received_parts"], 0);
}

TEST_F(Faults, AnUpgradeCanBeRefused) {
  node_.add_fault("/v1/ws", Fault::refuse(503));
  EventListener refused(node_.port(), alice.token);
  EXPECT_FALSE(refused.open());
  EXPECT_EQ(refused.refused_status(), 503);
  // The refusal was for one upgrade, so the same token opens a socket now.
  EventListener next(node_.port(), alice.token);
  EXPECT_TRUE(next.open());
}

}  // namespace
}  // namespace tirna::testnode
