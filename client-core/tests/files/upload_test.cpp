// Uploads against the test node: parts and their sizes, the node's refusals for size and quota,
// the retry rule with its waits, resynchronising to the node's count, re-login, cancellation and
// the deletion of a half-sent blob.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "files_test_support.hpp"
#include "tirna/core/files/blob_error.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/crypto/blob.hpp"

namespace tirna::core::files_tests {
namespace {

using namespace testing;
using Parts = std::vector<std::uint64_t>;
using Waits = std::vector<std::int64_t>;

// Runs whole uploads and judges them by the returned reference or error, the requests the node
// recorded and the waits between attempts. An upload creates the blob, sends the sealed parts in
// order and completes it; after a failed part it waits, asks the node how many parts it holds and
// goes on from that count. A failure after creation ends in a delete of the blob. Through on_wait_
// a test can change the file, the cancel flag or the node in mid-upload. The records grow over a
// whole test, so later uploads are compared from a remembered position.
class Upload : public TransferTest {
 protected:
  std::size_t created() const { return count("POST", "/v1/blobs"); }
  std::size_t deleted() const {
    std::size_t n = 0;
    for (const auto& seen : node_.requests()) n += seen.method == "DELETE" ? 1 : 0;
    return n;
  }
};

TEST_F(Upload, PartsAreSealedChunksAndTheFileComesBackWhole) {
  struct Case {
    std::uint64_t size;
    std::vector<std::size_t> bodies;
  };
  // Each chunk of up to 1 MiB grows by 16 bytes when sealed: MiB + 1 gives a full part and one of
  // 1 + 16 = 17 bytes. An empty file still sends one part, of 16 bytes.
  const std::vector<Case> cases = {
      {0, {16}},
      {MiB, {MiB + 16}},
      {MiB + 1, {MiB + 16, 17}},
      {3 * MiB + 5, {MiB + 16, MiB + 16, MiB + 16, 21}},
  };
  for (const auto& test : cases) {
    const std::size_t seen_before = node_.requests().size();
    const auto file = write_file("f" + std::to_string(test.size), test.size);
    auto transfer = std::make_shared<TransferProgress>();
    auto ref = upload(file, transfer);
    ASSERT_TRUE(ref) << ref.error().text();
    EXPECT_EQ(ref->size, test.size);
    EXPECT_EQ(ref->mime, "application/x-test");
    EXPECT_EQ(transfer->total.load(), test.size);
    EXPECT_EQ(transfer->done.load(), test.size);
    std::vector<std::size_t> bodies;
    const auto seen = node_.requests();
    for (std::size_t i = seen_before; i < seen.size(); ++i) {
      if (seen[i].method == "PUT") bodies.push_back(seen[i].body.size());
    }
    EXPECT_EQ(bodies, test.bodies) << test.size;
    // The node is told the sealed total when the blob is created: for MiB + 1 that is 1048577 + 2
    // * 16 = 1048609.
    const std::string sealed = "\"size\":" + std::to_string(test.size + 16 * crypto::blob::chunk_count(test.size));
    EXPECT_NE(node_.last_request("/v1/blobs")->body.find(sealed), std::string::npos);

    auto fetched = fetch(*ref);
    ASSERT_TRUE(fetched) << fetched.error().text();
    EXPECT_EQ(sha256_of(*fetched), sha256_of(file)) << test.size;
  }
  EXPECT_EQ(deleted(), 0u);
  EXPECT_TRUE(waits_.empty());
}

TEST_F(Upload, RefusalsForSizeAndQuotaBecomeBlobErrors) {
  const auto file = write_file("seven", 7 * MiB + 3 * MiB / 10);
  struct Case {
    int status;
    std::string body;
    std::string text;
  };
  // The code in the body decides, not the status: file_too_large on a 400 is read the same way,
  // and without max_bytes the size of the file gives the 7.
  const std::vector<Case> cases = {
      // The node's limit, not the file's size rounded up: 7.3 MiB is not "larger than 8 MB".
      {413, R"({"code":"file_too_large","max_bytes":8000000})", BlobError::too_large(7).text()},
      {413, R"({"code":"file_too_large","max_bytes":4194304})", BlobError::too_large(4).text()},
      {400, R"({"code":"file_too_large"})", BlobError::too_large(7).text()},
      {507, R"({"code":"blob_quota"})", BlobError::quota().text()},
      {418, R"({"code":"teapot"})", ""},
  };
  for (const auto& test : cases) {
    node_.set_reply("/v1/blobs", {.status = test.status, .body = test.body});
    auto ref = upload(file);
    ASSERT_FALSE(ref);
    // An empty text marks the refusal with an unknown code, which must stay a plain HTTP error.
    if (test.text.empty()) {
      EXPECT_TRUE(is_http_status(ref.error(), 418));
      EXPECT_FALSE(blob_error_of(ref.error()));
    } else {
      EXPECT_EQ(ref.error().text(), test.text) << test.body;
    }
  }
  EXPECT_TRUE(part_uploads().empty());
  EXPECT_EQ(deleted(), 0u);
}

TEST_F(Upload, TheNodesOwnSizeRefusalNamesItsLimit) {
  // The node takes 64 MiB; a sparse file past that is refused before any of it is read.
  const auto file = folder_.path() / "huge";
  // resize_file needs an existing file, so an empty one is made first.
  std::ofstream(file).close();
  std::filesystem::resize_file(file, 65 * MiB);
  auto ref = upload(file);
  ASSERT_FALSE(ref);
  EXPECT_EQ(ref.error().text(), BlobError::too_large(64).text());
  EXPECT_TRUE(part_uploads().empty());
}

TEST_F(Upload, SixAttemptsWithGrowingWaitsThenTheBlobIsDeleted) {
  node_.fail_blob_part(0, 6, 503);
  auto ref = upload(write_file("f", 10));
  ASSERT_FALSE(ref);
  EXPECT_TRUE(is_http_status(ref.error(), 503));
  EXPECT_EQ(part_uploads(), (Parts{0, 0, 0, 0, 0, 0}));
  // Five waits lie between six attempts, backoff_factor of 1 to 5; the last failure is followed by
  // no wait and no status request.
  EXPECT_EQ(waits_, (Waits{2, 4, 8, 16, 16}));
  EXPECT_EQ(count("GET", "/v1/blobs/" + blob_being_sent()->to_string() + "/status"), 5u);
  EXPECT_EQ(deleted(), 1u);
}

TEST_F(Upload, AnAcceptedPartResetsTheCount) {
  node_.fail_blob_part(0, 3, 503);
  // Eight failures in all would be too many for one part; since part 0 was accepted in between,
  // part 1 has six fresh attempts and succeeds on the sixth.
  node_.fail_blob_part(1, 5, 500);
  auto ref = upload(write_file("f", MiB + 10));
  ASSERT_TRUE(ref) << ref.error().text();
  EXPECT_EQ(waits_, (Waits{2, 4, 8, 2, 4, 8, 16, 16}));
  EXPECT_EQ(part_uploads(), (Parts{0, 0, 0, 0, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(deleted(), 0u);
}

TEST_F(Upload, ResyncsToTheNodesCountBelowOrAboveItsOwn) {
  // Below: the node says it holds none of the three parts sent, and gets them again.
  node_.fail_blob_part(2, 1, 503);
  // The offset is added to the true count: 2 parts held, 0 reported.
  node_.misreport_blob_status(-2);
  auto below = upload(write_file("below", 3 * MiB + 1));
  ASSERT_TRUE(below) << below.error().text();
  EXPECT_EQ(part_uploads(), (Parts{0, 1, 2, 0, 1, 2, 3}));

  // Above: the client skips a part it has not sent, the node answers "blob_part_order", and
  // that refusal is worth a retry, after which the true count brings the part back.
  const auto before = part_uploads().size();
  node_.fail_blob_part(1, 1, 503);
  // One part is held and 2 are reported, so part 2 goes out ahead of part 1.
  node_.misreport_blob_status(1);
  auto above = upload(write_file("above", 3 * MiB + 1));
  ASSERT_TRUE(above) << above.error().text();
  const auto parts = part_uploads();
  EXPECT_EQ(Parts(parts.begin() + static_cast<std::ptrdiff_t>(before), parts.end()), (Parts{0, 1, 2, 1, 2, 3}));
  // The first upload waits 2. In the second no part is accepted between the two failures, so the
  // waits go on from 2 to 4.
  EXPECT_EQ(waits_, (Waits{2, 2, 4}));
  EXPECT_EQ(sha256_of(*fetch(*above)), sha256_of(folder_.path() / "above"));
}

TEST_F(Upload, ACountPastTheLastPartEndsTheLoopAndTheFailedCompletionDeletesTheBlob) {
  node_.fail_blob_part(1, 1, 503);
  // With one part held, the reported 11 exceeds the file's 3 parts, so nothing is left to send and
  // completion is tried with part 0 alone.
  node_.misreport_blob_status(10);
  auto ref = upload(write_file("f", 3 * MiB));
  ASSERT_FALSE(ref);
  EXPECT_NE(ref.error().text().find("blob_incomplete"), std::string::npos) << ref.error().text();
  EXPECT_EQ(part_uploads(), (Parts{0, 1}));
  EXPECT_EQ(deleted(), 1u);
}

TEST_F(Upload, PermanentRefusalsOfAPartEndItAtOnce) {
  for (int status : {404, 403, 413}) {
    const auto before = part_uploads().size();
    node_.fail_blob_part(0, 1, status);
    auto ref = upload(write_file("f", 10));
    ASSERT_FALSE(ref);
    EXPECT_TRUE(is_http_status(ref.error(), static_cast<std::uint16_t>(status)));
    EXPECT_FALSE(blob_error_of(ref.error()));
    EXPECT_EQ(part_uploads().size(), before + 1);
  }
  EXPECT_TRUE(waits_.empty());
  EXPECT_EQ(deleted(), 3u);
}

TEST_F(Upload, One401OnAPartSignsInAgainAndRepeatsIt) {
  node_.fail_blob_part(0, 1, 401);
  auto ref = upload(write_file("f", 10));
  ASSERT_TRUE(ref) << ref.error().text();
  EXPECT_EQ(part_uploads(), (Parts{0, 0}));
  EXPECT_EQ(count("POST", "/v1/identity/challenge"), 2u);  // the sign-in and the re-login
  // The 401 is not charged to the retry rule: the part is repeated with no wait.
  EXPECT_TRUE(waits_.empty());
}

TEST_F(Upload, AStatusRequestNeverSignsInAgain) {
  node_.fail_blob_part(0, 1, 503);
  on_wait_ = [this] {
    // The path holds the blob's id, known only once the blob exists, so the fault is added during
    // the wait. The refused status request is passed over and part 0 goes out again.
    node_.add_fault("/v1/blobs/" + blob_being_sent()->to_string() + "/status", testnode::Fault::unauthorized());
  };
  auto ref = upload(write_file("f", 10));
  ASSERT_TRUE(ref) << ref.error().text();
  EXPECT_EQ(count("POST", "/v1/identity/challenge"), 1u);
  EXPECT_EQ(part_uploads(), (Parts{0, 0}));
}

TEST_F(Upload, ACancelBeforeTheStartStillCreatesTheBlobAndThenDeletesIt) {
  auto transfer = std::make_shared<TransferProgress>();
  transfer->cancelled = true;
  auto ref = upload(write_file("f", 2 * MiB), transfer);
  ASSERT_FALSE(ref);
  ASSERT_TRUE(blob_error_of(ref.error()));
  EXPECT_EQ(blob_error_of(ref.error())->kind(), BlobError::Kind::cancelled);
  // The flag is looked at after creation and before the first part.
  EXPECT_EQ(created(), 1u);
  EXPECT_TRUE(part_uploads().empty());
  EXPECT_EQ(deleted(), 1u);
}

TEST_F(Upload, ACancelDuringAWaitStopsBeforeTheNextPart) {
  auto transfer = std::make_shared<TransferProgress>();
  node_.fail_blob_part(1, 1, 503);
  on_wait_ = [&] { transfer->cancelled = true; };
  auto ref = upload(write_file("f", 2 * MiB), transfer);
  ASSERT_FALSE(ref);
  EXPECT_EQ(blob_error_of(ref.error())->kind(), BlobError::Kind::cancelled);
  EXPECT_EQ(part_uploads(), (Parts{0, 1}));
  // Progress counts the file's own bytes in accepted parts, so the failed part 1 adds nothing.
  EXPECT_EQ(transfer->done.load(), MiB);
  EXPECT_EQ(deleted(), 1u);
}

TEST_F(Upload, AFileThatShrankFailsAtThePartPastItsEnd) {
  const auto file = write_file("f", 2 * MiB + 10);
  node_.fail_blob_part(1, 1, 503);
  // The retry of part 1 reuses the body already sealed, so the cut shows only when part 2 is read,
  // at offset 2 MiB of a file now MiB + 5 long.
  on_wait_ = [&] { std::filesystem::resize_file(file, MiB + 5); };
  auto ref = upload(file);
  ASSERT_FALSE(ref);
  EXPECT_EQ(ref.error().text(), "failed to fill whole buffer");
  EXPECT_EQ(part_uploads(), (Parts{0, 1, 1}));
  EXPECT_EQ(deleted(), 1u);
}

// The nonce of a part comes from its index alone: a retried part goes out as first sealed, even
// when the file changed meanwhile, and a part the node's count sends back to must seal as before.
TEST_F(Upload, NoPartIndexEverCarriesTwoDifferentCiphertexts) {
  auto bodies_of_part = [&](std::uint64_t index) {
    std::vector<std::string> bodies;
    // The slash before the index keeps part 0 from matching part 10.
    const std::string suffix = "/parts/" + std::to_string(index);
    for (const auto& seen : node_.requests()) {
      if (seen.method == "PUT" && seen.target.ends_with(suffix)) bodies.push_back(seen.body);
    }
    return bodies;
  };
  auto overwrite = [](const std::filesystem::path& file) {
    // Opening for reading as well keeps the file from being truncated, so its length stays the
    // same and only the first 7 bytes differ.
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.write("changed", 7);
  };

  const auto file = write_file("retried", 1000);
  const std::string original = sha256_of(file);
  node_.fail_blob_part(0, 1, 503);
  on_wait_ = [&] { overwrite(file); };
  auto retried = upload(file);
  ASSERT_TRUE(retried) << retried.error().text();
  const auto sent = bodies_of_part(0);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], sent[1]);
  EXPECT_EQ(sha256_of(*fetch(*retried)), original);

  // The node claims to hold nothing, so part 0 would be sealed again from the changed file.
  const auto again = write_file("sent-again", 2 * MiB);
  node_.fail_blob_part(1, 1, 503);
  node_.misreport_blob_status(-1);
  on_wait_ = [&] { overwrite(again); };
  const auto before = part_uploads().size();
  auto refused = upload(again);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "the file changed while it was being sent");
  const auto parts = part_uploads();
  // Part 0 appears once: the change is noticed before a second, different body goes out under the
  // same nonce.
  EXPECT_EQ(Parts(parts.begin() + static_cast<std::ptrdiff_t>(before), parts.end()), (Parts{0, 1}));
  EXPECT_EQ(deleted(), 1u);
}

TEST_F(Upload, AMissingFileCreatesNothing) {
  auto ref = upload(folder_.path() / "nothing-here");
  ASSERT_FALSE(ref);
  // The missing file is noticed before the node is asked for a blob, so there is nothing to clean
  // up.
  EXPECT_EQ(created(), 0u);
}

}  // namespace
}  // namespace tirna::core::files_tests
