// The seven blob requests against the test node's canned replies: what goes out (method, target,
// headers, exact body) and what is read back, and the replies that are refused.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "../requests/requests_test_support.hpp"
#include "tirna/core/files/blob_error.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/core/requests/blobs.hpp"

namespace tirna::core::files_tests {
namespace {

using namespace testing;

const common::Uuid kBlob = uuid("B10B0000-0000-4000-8000-0000000000B1");
// Defined after kBlob on purpose: objects at namespace scope in one file are initialized in order
// of definition.
const std::string b = kBlob.to_string();

// The tests set a canned reply for a path, run one request to its end and then read from the node
// what was sent to that path.
class BlobRequests : public NodeTest {
 protected:
  testnode::SeenRequest only_request() {
    const auto seen = node_.requests();
    EXPECT_EQ(seen.size(), 1u);
    return seen.empty() ? testnode::SeenRequest{} : seen.front();
  }
};

TEST_F(BlobRequests, CreateSendsTheSealedSizeForEitherTarget) {
  struct Case {
    BlobTarget target;
    std::uint64_t length;
    std::string body;
  };
  // The size sent is the sealed one, 16 bytes more for each chunk of up to 1 MiB. An empty file
  // still has one chunk, giving 16; 1,048,576 is exactly one chunk, giving 1,048,592; one byte
  // more needs a second chunk, so 1,048,577 + 32 = 1,048,609.
  const std::vector<Case> cases = {
      {BlobTarget::conversation(kConversation), 0,
       R"({"conversation_id":")" + c + R"(","device_id":")" + d + R"(","size":16})"},
      {BlobTarget::conversation(kConversation), 1'048'576,
       R"({"conversation_id":")" + c + R"(","device_id":")" + d + R"(","size":1048592})"},
      {BlobTarget::device(kOther), 1'048'577,
       R"({"device_id":")" + d + R"(","for_device_id":")" + o + R"(","size":1048609})"},
  };
  // One reply serves the whole loop. Its extra key must be ignored when the id is read.
  node_.set_reply("/v1/blobs", {.body = R"({"extra":[1],"id":")" + b + R"("})"});
  for (const auto& test : cases) {
    // The caller passes the plain length; adding the seal's overhead is left to create_blob.
    auto id = run(create_blob(api_, kToken, kDevice, test.target, test.length));
    ASSERT_TRUE(id) << id.error().text();
    EXPECT_EQ(*id, kBlob);
    const auto seen = node_.last_request("/v1/blobs");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->method, "POST");
    // The whole body is compared as text, so key order and spacing count, and a device target must
    // send for_device_id and no conversation_id.
    EXPECT_EQ(seen->body, test.body);
    EXPECT_EQ(seen->header("Content-Type"), "application/json");
    EXPECT_EQ(seen->header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(seen->header("x-tirna-version"), "0.7.16");
  }
}

TEST_F(BlobRequests, CreateRefusesUnreadableRepliesAndUnsealableSizes) {
  // Not JSON, a key in the wrong case, a string that is no UUID, and a number: each must be an
  // error and not an empty id.
  for (const std::string reply : {"not json", R"({"ID":"x"})", R"({"id":"not-a-uuid"})", R"({"id":5})"}) {
    node_.set_reply("/v1/blobs", {.body = reply});
    auto id = run(create_blob(api_, kToken, kDevice, BlobTarget::conversation(kConversation), 1));
    ASSERT_FALSE(id) << reply;
    // Only the start of the text is compared, since the rest may differ from one bad reply to the
    // next.
    EXPECT_TRUE(id.error().text().starts_with("the reply of ")) << id.error().text();
  }
  // Counted before the call so that the last check can show the refusal happened without asking
  // the node.
  const std::size_t sent = node_.requests().size();
  // Any overhead added to the largest 64-bit length would wrap round to a small size, so the
  // length has to be refused before it is sent.
  auto id = run(create_blob(api_, kToken, kDevice, BlobTarget::conversation(kConversation),
                            std::numeric_limits<std::uint64_t>::max()));
  ASSERT_FALSE(id);
  // Stops the test if the error is of another type, because the next line follows the returned
  // pointer.
  ASSERT_TRUE(blob_error_of(id.error()));
  EXPECT_EQ(blob_error_of(id.error())->kind(), BlobError::Kind::too_large);
  EXPECT_EQ(node_.requests().size(), sent);
}

TEST_F(BlobRequests, StatusTakesOnlyANonNegativeIntegerCount) {
  const std::string path = "/v1/blobs/" + b + "/status";
  // The second column is either the count or "error: " and the message. 18446744073709551615 is
  // the largest unsigned 64-bit value and must come through exactly, which a detour through a
  // double would not allow. Strings, fractions, negatives, null, a missing key and a bare array
  // share one message.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"received_parts":0})", "0"},
      {R"({"other":"x","received_parts":3})", "3"},
      {R"({"received_parts":18446744073709551615})", "18446744073709551615"},
      {R"({"received_parts":"3"})", "error: " + message("core-blob-received-parts-1")},
      {R"({"received_parts":3.5})", "error: " + message("core-blob-received-parts-1")},
      {R"({"received_parts":-1})", "error: " + message("core-blob-received-parts-1")},
      {R"({"received_parts":null})", "error: " + message("core-blob-received-parts-1")},
      {R"({"parts":3})", "error: " + message("core-blob-received-parts-1")},
      {R"([3])", "error: " + message("core-blob-received-parts-1")},
  };
  for (const auto& [reply, expected] : cases) {
    node_.set_reply(path, {.body = reply});
    // The lambda turns a good count into text, so that successes and failures can be compared in
    // the same column.
    EXPECT_EQ(shown(run(blob_status(api_, kToken, kBlob)), [](std::uint64_t n) { return std::to_string(n); }),
              expected)
        << reply;
  }
  node_.set_reply(path, {.body = "received_parts: 3"});
  auto count = run(blob_status(api_, kToken, kBlob));
  ASSERT_FALSE(count);
  // A reply that isn't JSON at all must be told apart from valid JSON without a usable count.
  EXPECT_NE(count.error().text(), message("core-blob-received-parts-1"));
  EXPECT_EQ(node_.last_request(path)->method, "GET");
}

TEST_F(BlobRequests, PartCompleteReceivedAndDeleteGoOutAsTheyShould) {
  const std::string part_path = "/v1/blobs/" + b + "/parts/7";
  // The node answers 204 with no body, and the request must count that as success without trying
  // to read JSON.
  node_.set_reply(part_path, {.status = 204});
  // The zero and 0xFF bytes would show up any treatment of the part as text.
  const common::Bytes part = {0, 1, 2, 0xFF};
  ASSERT_TRUE(run(put_blob_part(api_, kToken, kBlob, 7, part)));
  auto seen = node_.last_request(part_path);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->method, "PUT");
  // The length is given because the literal begins with a zero byte; without it the string would
  // be empty.
  EXPECT_EQ(seen->body, std::string("\0\1\2\xFF", 4));
  // A part is raw sealed data, so it goes out without a content type.
  EXPECT_FALSE(seen->header("Content-Type"));

  node_.set_reply("/v1/blobs/" + b + "/complete", {.status = 204});
  ASSERT_TRUE(run(complete_blob(api_, kToken, kBlob)));
  seen = node_.last_request("/v1/blobs/" + b + "/complete");
  EXPECT_EQ(seen->method, "POST");
  EXPECT_EQ(seen->body, "");
  // No JSON label; the HTTP layer may still label an empty POST as form data.
  EXPECT_NE(seen->header("Content-Type"), "application/json");

  // The same path serves range reads; only the method makes this a deletion.
  node_.set_reply("/v1/blobs/" + b, {.status = 204});
  ASSERT_TRUE(run(delete_blob(api_, kToken, kBlob)));
  seen = node_.last_request("/v1/blobs/" + b);
  EXPECT_EQ(seen->method, "DELETE");
  EXPECT_EQ(seen->body, "");
  EXPECT_FALSE(seen->header("Content-Type"));

  node_.set_reply("/v1/blobs/" + b + "/received", {.status = 204});
  ASSERT_TRUE(run(mark_blob_received(api_, kToken, kBlob, kDevice)));
  seen = node_.last_request("/v1/blobs/" + b + "/received");
  EXPECT_EQ(seen->method, "POST");
  // The mark names the device, since the blob's path alone doesn't say who has received it.
  EXPECT_EQ(seen->body, R"({"device_id":")" + d + R"("})");
  EXPECT_EQ(seen->header("Content-Type"), "application/json");
  EXPECT_EQ(seen->header("Authorization"), "Bearer tok-1");
}

TEST_F(BlobRequests, RangeAsksForBothInclusiveEndsAndTakesAny2xxBody) {
  const std::string path = "/v1/blobs/" + b;
  // A server may answer a range request with 206 or a plain 200; both bodies are accepted.
  for (int status : {206, 200}) {
    node_.set_reply(path, {.status = status, .body = "sealed", .content_type = "application/octet-stream"});
    // Both ends are inclusive, so 0 to 1,048,591 asks for 1,048,592 bytes, one full sealed chunk.
    auto body = run(get_blob_range(api_, kToken, kBlob, 0, 1'048'591));
    ASSERT_TRUE(body) << body.error().text();
    // Six bytes are far fewer than were asked, yet the request succeeds: noticing a short range is
    // up to the caller.
    EXPECT_EQ(common::as_text(*body), "sealed");
    const auto seen = node_.last_request(path);
    EXPECT_EQ(seen->method, "GET");
    EXPECT_EQ(seen->header("Range"), "bytes=0-1048591");
  }
  node_.set_reply(path, {.status = 404, .body = R"({"code":"not_found"})"});
  auto gone = run(get_blob_range(api_, kToken, kBlob, 5, 9));
  ASSERT_FALSE(gone);
  // The HTTP status must survive in the error, because callers choose what to do next by it.
  EXPECT_TRUE(is_http_status(gone.error(), 404));
  EXPECT_EQ(node_.last_request(path)->header("Range"), "bytes=5-9");
}

// The range's length bounds a success body only: a refusal longer than the range keeps its code.
TEST_F(BlobRequests, ARefusalLongerThanTheRangeIsReadWhole) {
  const std::string path = "/v1/blobs/" + b;
  node_.set_reply(path, {.status = 404, .body = R"({"code":"not_found"})"});
  // Bytes 0 to 15 are 16, while the refusal body has 20; cut at the range's length it would no
  // longer parse and the code would be lost.
  auto gone = run(get_blob_range(api_, kToken, kBlob, 0, 15));
  ASSERT_FALSE(gone);
  const HttpError* refusal = http_error_of(gone.error());
  ASSERT_NE(refusal, nullptr) << gone.error().text();
  EXPECT_EQ(refusal->body(), R"({"code":"not_found"})");
  EXPECT_EQ(refusal->code(), "not_found");

  node_.set_reply(path, {.status = 403, .body = R"({"code":"account_disabled"})"});
  auto disabled = run(get_blob_range(api_, kToken, kBlob, 0, 15));
  ASSERT_FALSE(disabled);
  // This code is turned into a message of its own, which again works only if the 27-byte body was
  // read whole.
  EXPECT_EQ(disabled.error().text(), message("core-check-status-13"));

  // A success body past the range still fails as before.
  node_.set_reply(path, {.status = 206, .body = std::string(17, 'x'), .content_type = "application/octet-stream"});
  // 17 bytes arrive for a range of 16, so a single byte too many is enough to fail.
  auto longer = run(get_blob_range(api_, kToken, kBlob, 0, 15));
  ASSERT_FALSE(longer);
  EXPECT_EQ(platform::http::failure_kind(longer.error()), platform::http::FailureKind::body_limit);
}

}  // namespace
}  // namespace tirna::core::files_tests
