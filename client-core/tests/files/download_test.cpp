// Downloads against the test node: the ranges asked, resuming from a partial file, the retry rule,
// the refusals that end a download, hostile blobs and references, and the received mark.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "files_test_support.hpp"
#include "tirna/common/sealed_size.hpp"
#include "tirna/core/files/blob_error.hpp"
#include "tirna/core/files/delete_blob.hpp"
#include "tirna/core/files/local_copy.hpp"
#include "tirna/core/net/base64.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/core/requests/blobs.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/crypto/blob.hpp"

namespace tirna::core::files_tests {
namespace {

using namespace testing;
using testnode::Fault;
using Ranges = std::vector<SeenRange>;
using Waits = std::vector<std::int64_t>;

// One full chunk as stored on the node: 1 MiB of content and 16 bytes of sealing.
constexpr std::uint64_t kSealed = 1'048'592;
// Twenty full chunks, each with its own 16 bytes: 20,971,840 in all.
constexpr std::uint64_t kTwentyMiBSealed = 20 * MiB + 20 * 16;

// Files are uploaded to the test node and fetched back by ann_, with faults queued on the blob's
// path to disturb chosen requests. Sizes on disk are plain bytes, sizes in ranges are sealed
// bytes.
class Download : public TransferTest {
 protected:
  // Each call replaces source_, so compare a download with it before uploading the next file.
  // Throws on failure because a function that returns a value can't use ASSERT.
  FileRef uploaded(std::uint64_t size) {
    source_ = write_file("source-" + std::to_string(size), size);
    auto ref = upload(source_);
    if (!ref) throw std::runtime_error(ref.error().text());
    return *ref;
  }
  // Dereferences the name unchecked, so pass only references from which a copy name can be made.
  std::filesystem::path copy_of(const FileRef& ref) const { return ann_->files_dir() / *local_copy_name(ref); }
  std::filesystem::path partial_of(const FileRef& ref) const {
    return ann_->files_dir() / partial_copy_name(*local_copy_name(ref));
  }
  std::string blob_path(const FileRef& ref) const { return "/v1/blobs/" + ref.blob_id.to_string(); }
  // The node's route answers these GETs normally, then the faults after them take over.
  void pass_gets(const FileRef& ref, int count) {
    // A head delayed by 0 ms changes nothing but uses up one fault, and faults are taken in the
    // order they were added. After pass_gets(ref, 1) the next fault added therefore hits the
    // second GET.
    for (int i = 0; i < count; ++i) node_.add_fault(blob_path(ref), Fault::late_head(std::chrono::milliseconds(0)).only("GET"));
  }
  // Plants the partial file of an earlier download. The bytes must equal the start of the uploaded
  // file, because chunks that are kept are not fetched again and a difference would show in the
  // final hash.
  void write_partial(const FileRef& ref, std::uint64_t length) {
    std::filesystem::create_directories(ann_->files_dir());
    std::ofstream out(partial_of(ref), std::ios::binary);
    const auto bytes = pattern_bytes(0, length);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static BlobError::Kind kind_of(const common::Error& error) {
    const BlobError* blob = blob_error_of(error);
    EXPECT_TRUE(blob) << error.text();
    // The fallback value only avoids following a null pointer; the failed check above it has
    // already marked the test as failed, even where gone was expected.
    return blob ? blob->kind() : BlobError::Kind::gone;
  }
  // Takes a request count read earlier and returns how many have come in since, on any path.
  std::size_t requests_since(std::size_t mark) const { return node_.requests().size() - mark; }

  std::filesystem::path source_;
};

TEST_F(Download, TwentyMiBInThreeRangesThenIntoPlace) {
  const FileRef ref = uploaded(20 * MiB);
  auto path = fetch(ref);
  ASSERT_TRUE(path) << path.error().text();
  EXPECT_EQ(*path, copy_of(ref));
  EXPECT_EQ(sha256_of(*path), sha256_of(source_));
  // A range covers up to eight sealed chunks: 8 × 1,048,592 = 8,388,736, so the first ends at
  // 8,388,735. The third holds the four chunks left over.
  EXPECT_EQ(ranges_asked(ref.blob_id),
            (Ranges{{0, 8'388'735}, {8'388'736, 16'777'471}, {16'777'472, 20'971'839}}));
  EXPECT_FALSE(std::filesystem::exists(partial_of(ref)));
  // The entry for the running transfer must be gone as well, or the blob would still look busy.
  EXPECT_FALSE(transfer_progress(*ann_, ref.blob_id));
  const auto mark = node_.last_request(blob_path(ref) + "/received");
  ASSERT_TRUE(mark);
  EXPECT_EQ(mark->body, R"({"device_id":")" + ann_->device_id().to_string() + R"("})");

  // A copy on disk costs no request, and a reference's own name never reaches a path.
  const std::size_t before = node_.requests().size();
  FileRef renamed = ref;
  renamed.name = "../../escape";
  EXPECT_EQ(fetch(renamed), copy_of(ref));
  EXPECT_EQ(requests_since(before), 0u);
}

TEST_F(Download, AnEmptyFileIsOneRangeOfSixteenBytes) {
  const FileRef ref = uploaded(0);
  auto path = fetch(ref);
  ASSERT_TRUE(path) << path.error().text();
  EXPECT_EQ(std::filesystem::file_size(*path), 0u);
  // An empty file still has one sealed chunk with no content, so there are 16 bytes to fetch and
  // open.
  EXPECT_EQ(ranges_asked(ref.blob_id), (Ranges{{0, 15}}));
}

TEST_F(Download, APartialFileIsTrustedInWholeChunksBelowTheLast) {
  struct Case {
    std::uint64_t size;
    std::uint64_t partial;
    SeenRange first;
  };
  // Whole chunks on disk are kept, except the last chunk of the file. With 9.5 MiB of 20, nine
  // chunks stay and the request starts at 9 × 1,048,592 = 9,437,328, running eight chunks on. With
  // 3 MiB of 3, two stay and it starts at 2,097,184. With one byte less than 1 MiB nothing stays
  // and it starts at 0.
  const std::vector<Case> cases = {
      {20 * MiB, 9 * MiB + MiB / 2, {9'437'328, 17'826'063}},
      {3 * MiB, 3 * MiB, {2'097'184, 3'145'775}},   // a whole file still fetches its last chunk
      {3 * MiB, 5 * MiB, {2'097'184, 3'145'775}},   // longer than the file: cut back
      {3 * MiB, MiB - 1, {0, 3 * kSealed - 1}},
  };
  for (const auto& test : cases) {
    const FileRef ref = uploaded(test.size);
    write_partial(ref, test.partial);
    auto path = fetch(ref);
    ASSERT_TRUE(path) << path.error().text();
    const auto asked = ranges_asked(ref.blob_id);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), test.first) << test.partial;
    // The hash shows that kept and fetched chunks were joined at the right place, with no half
    // chunk or surplus tail left in the file.
    EXPECT_EQ(sha256_of(*path), sha256_of(source_)) << test.partial;
  }
}

TEST_F(Download, ADownloadStoppedHalfWayFetchesOnlyWhatIsMissing) {
  const FileRef ref = uploaded(20 * MiB);
  pass_gets(ref, 1);
  node_.add_fault(blob_path(ref), Fault::refuse(403, R"({"code":"not_member"})").only("GET"));
  auto stopped = fetch(ref);
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(is_http_status(stopped.error(), 403));
  // The first range brought eight chunks. Opened, they take 8 MiB on disk, without the 16 bytes
  // each had on the wire.
  EXPECT_EQ(std::filesystem::file_size(partial_of(ref)), 8 * MiB);

  // The node's list of ranges keeps growing, so the second download is measured from this position
  // on.
  const std::size_t seen = ranges_asked(ref.blob_id).size();
  auto path = fetch(ref);
  ASSERT_TRUE(path) << path.error().text();
  const auto asked = ranges_asked(ref.blob_id);
  std::uint64_t served = 0;
  for (std::size_t i = seen; i < asked.size(); ++i) served += asked[i].bytes();
  // Twelve chunks remain, 12 × 1,048,592 = 12,583,104 bytes; anything more would mean that a chunk
  // was fetched twice.
  EXPECT_EQ(served, kTwentyMiBSealed - 8 * kSealed);
  EXPECT_EQ(sha256_of(*path), sha256_of(source_));
}

TEST_F(Download, TransientFailuresAreRetriedPerRangeWithGrowingWaits) {
  const FileRef ref = uploaded(20 * MiB);
  // The script: the first range fails twice and then passes, the second fails five times and then
  // meets no more faults.
  node_.add_fault(blob_path(ref), Fault::refuse(503, "", 2).only("GET"));
  pass_gets(ref, 1);
  node_.add_fault(blob_path(ref), Fault::refuse(503, "", 5).only("GET"));
  std::vector<std::optional<TransferCounts>> progress;
  // The hook runs at each wait, that is between two attempts, so it sees the progress while the
  // download is still under way.
  on_wait_ = [&] { progress.push_back(transfer_progress(*ann_, ref.blob_id)); };
  auto path = fetch(ref);
  ASSERT_TRUE(path) << path.error().text();
  // The wait doubles up to 16 and starts again at 2 for a new range: 2, 4 for the first range,
  // then 2, 4, 8, 16, 16 for the second.
  EXPECT_EQ(waits_, (Waits{2, 4, 2, 4, 8, 16, 16}));
  EXPECT_EQ(sha256_of(*path), sha256_of(source_));
  ASSERT_EQ(progress.size(), 7u);
  EXPECT_EQ(progress.front(), (TransferCounts{0, 20 * MiB}));
  // Progress counts plain bytes already written, so it stays at 8 MiB through all the retries of
  // the second range.
  EXPECT_EQ(progress.back(), (TransferCounts{8 * MiB, 20 * MiB}));
}

TEST_F(Download, TheSixthFailureOfARangeEndsItAndKeepsThePartialFile) {
  const FileRef ref = uploaded(20 * MiB);
  pass_gets(ref, 1);
  node_.add_fault(blob_path(ref), Fault::refuse(500, "", 6).only("GET"));
  auto path = fetch(ref);
  ASSERT_FALSE(path);
  EXPECT_TRUE(is_http_status(path.error(), 500));
  // Five waits lie between six attempts. The sixth failure is returned at once, with its own
  // status and no further wait.
  EXPECT_EQ(waits_, (Waits{2, 4, 8, 16, 16}));
  EXPECT_EQ(std::filesystem::file_size(partial_of(ref)), 8 * MiB);
}

TEST_F(Download, ForbiddenEndsAtOnceAPartOrderRefusalIsRetried) {
  const FileRef ref = uploaded(MiB);
  node_.add_fault(blob_path(ref), Fault::refuse(403, R"({"code":"not_member"})").only("GET"));
  auto refused = fetch(ref);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(is_http_status(refused.error(), 403));
  // A 403 reaches the caller as the plain HTTP error and isn't turned into a blob error, unlike a
  // 404.
  EXPECT_FALSE(blob_error_of(refused.error()));
  EXPECT_EQ(ranges_asked(ref.blob_id).size(), 1u);
  EXPECT_TRUE(waits_.empty());

  // This 4xx refusal is an exception: with the code blob_part_order it is retried like a server
  // failure, after the usual first wait.
  node_.add_fault(blob_path(ref), Fault::refuse(409, R"({"code":"blob_part_order"})").only("GET"));
  auto path = fetch(ref);
  ASSERT_TRUE(path) << path.error().text();
  EXPECT_EQ(waits_, (Waits{2}));
}

TEST_F(Download, NotFoundRemovesThePartialFile) {
  const FileRef ref = uploaded(20 * MiB);
  // Two ranges pass first, so there is a partial file of 16 MiB to remove when the 404 arrives.
  pass_gets(ref, 2);
  node_.add_fault(blob_path(ref), Fault::refuse(404, R"({"code":"not_found"})").only("GET"));
  auto gone = fetch(ref);
  ASSERT_FALSE(gone);
  EXPECT_EQ(kind_of(gone.error()), BlobError::Kind::gone);
  EXPECT_EQ(gone.error().text(), "файл больше недоступен — попросите отправить его ещё раз");
  EXPECT_FALSE(std::filesystem::exists(partial_of(ref)));

  // Now the blob is really deleted on the node, so the next 404 comes from its own route and not
  // from a fault.
  ASSERT_TRUE(run(delete_blob(*ann_, ref.blob_id)));
  const std::size_t seen = ranges_asked(ref.blob_id).size();
  auto again = fetch(ref);
  ASSERT_FALSE(again);
  EXPECT_EQ(kind_of(again.error()), BlobError::Kind::gone);
  // Starting at 0 proves that the partial file was dropped; had it been kept, the request would
  // have started at the seventeenth chunk.
  EXPECT_EQ(ranges_asked(ref.blob_id).at(seen), (SeenRange{0, 8 * kSealed - 1}));
}

TEST_F(Download, AShortRangeFailsWithoutRetryAndKeepsEarlierChunks) {
  const FileRef ref = uploaded(20 * MiB);
  pass_gets(ref, 1);
  // The status says success but only 100 bytes come. That is a wrong answer and not a broken
  // connection, so it isn't asked for again.
  node_.add_fault(blob_path(ref), Fault::refuse(206, std::string(100, 'x')).only("GET"));
  auto path = fetch(ref);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().text(), message("core-fetch-file-inner-1"));
  EXPECT_EQ(ranges_asked(ref.blob_id).size(), 2u);
  EXPECT_TRUE(waits_.empty());
  // What the first range brought stays on disk, and nothing of the short one is added to it.
  EXPECT_EQ(std::filesystem::file_size(partial_of(ref)), 8 * MiB);
}

TEST_F(Download, ARangeThatRunsLongerIsCutOffAtItsLengthWithoutRetry) {
  // The node announces far more than the range and sends past it, then hangs up: read to the
  // end, this would be a broken transfer worth retrying; the client must stop at the range's end.
  const FileRef ref = uploaded(100);
  // 100 bytes of content make one chunk of 116 sealed bytes, so the only range asked is 0 to 115.
  const std::uint64_t sealed = *common::encrypted_size(ref.size);
  const std::string head = "HTTP/1.1 206 Partial Content\r\nContent-Length: 1000000000\r\n\r\n";
  node_.set_reply(blob_path(ref), {.raw = head + std::string(sealed + 4096, 'x'), .times = 1});
  auto path = fetch(ref);
  ASSERT_FALSE(path);
  // Too long and too short give the same error: a range must have exactly the length asked for.
  EXPECT_EQ(path.error().text(), message("core-fetch-file-inner-1"));
  EXPECT_EQ(ranges_asked(ref.blob_id), (Ranges{{0, sealed - 1}}));
  EXPECT_TRUE(waits_.empty());
  EXPECT_FALSE(std::filesystem::exists(copy_of(ref)));
}

TEST_F(Download, AReferenceThatDiffersInKeyOrSizeGetsNothingOfTheEarlierCopy) {
  const FileRef ref = uploaded(3 * MiB + 7);
  // An honest copy is in place before the forged references are tried, so handing it out by blob
  // id alone would show as a success below.
  ASSERT_TRUE(fetch(ref));
  std::vector<FileRef> forged(2, ref);
  forged[0].key = to_b64(common::Bytes(32, 0x5A));
  // One byte less still means four chunks, but the last range then ends a byte early and its chunk
  // doesn't open.
  forged[1].size -= 1;
  for (const auto& hostile : forged) {
    auto path = fetch(hostile);
    ASSERT_FALSE(path) << hostile.key << " " << hostile.size;
    EXPECT_EQ(kind_of(path.error()), BlobError::Kind::corrupt);
    // A failed check must leave nothing behind that a later download could resume from.
    EXPECT_FALSE(std::filesystem::exists(partial_of(hostile)));
  }
  EXPECT_EQ(sha256_of(copy_of(ref)), sha256_of(source_));
  // A key that does not decode, or a size whose sealed size has no 64-bit value, asks nothing.
  std::vector<FileRef> unusable(2, ref);
  unusable[0].key = "%%%";
  // Adding 16 bytes per chunk to this size would pass the 64-bit limit, so no range can be worked
  // out and the reference is refused before any request.
  unusable[1].size = std::numeric_limits<std::uint64_t>::max() - 100;
  const std::size_t before = node_.requests().size();
  for (const auto& hostile : unusable) {
    auto refused = fetch(hostile);
    ASSERT_FALSE(refused);
    EXPECT_EQ(kind_of(refused.error()), BlobError::Kind::corrupt);
  }
  EXPECT_EQ(requests_since(before), 0u);
  // Each refusal has to clear its transfer entry, or later downloads of this blob would be turned
  // away as already running.
  EXPECT_FALSE(transfer_progress(*ann_, ref.blob_id));
}

// Links planted in the files folder are never followed: one at the partial file's name does not get
// its target written, one at the copy's name does not pass for the attachment, and the folder is
// left open to its owner only.
TEST_F(Download, LinksAtThePartialAndTheCopyNameAreReplacedNotFollowed) {
  const FileRef ref = uploaded(MiB + 5);
  std::filesystem::create_directories(ann_->files_dir());
  std::filesystem::permissions(ann_->files_dir(), std::filesystem::perms(0755));
  // Larger than the file being fetched, so writing through the link or cutting it to length would
  // change the victim's hash or size.
  const auto victim = write_file("victim", 3 * MiB);
  const std::string victim_sum = sha256_of(victim);
  std::filesystem::create_symlink(victim, partial_of(ref));
  auto fetched = fetch(ref);
  ASSERT_TRUE(fetched) << fetched.error().text();
  EXPECT_EQ(sha256_of(*fetched), sha256_of(source_));
  EXPECT_EQ(sha256_of(victim), victim_sum);
  EXPECT_EQ(std::filesystem::file_size(victim), 3 * MiB);
  // The folder started as 0755; after the download only its owner has access.
  EXPECT_EQ(std::filesystem::status(ann_->files_dir()).permissions(), std::filesystem::perms::owner_all);

  const FileRef other = uploaded(2 * MiB);
  const auto decoy = folder_.path() / "decoy";
  {
    std::ofstream out(decoy, std::ios::binary);
    // As long as the real file but with other content, so a check of the size alone would take it
    // for the attachment.
    const auto bytes = pattern_bytes(7, 2 * MiB);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string decoy_sum = sha256_of(decoy);
  std::filesystem::create_symlink(decoy, copy_of(other));
  // Looking up the local copy must report none here, which is what makes the fetch below go to the
  // node.
  EXPECT_FALSE(local_file_path(*ann_, other));
  auto real = fetch(other);
  ASSERT_TRUE(real) << real.error().text();
  // The link itself was replaced by a regular file, and the unchanged decoy shows that nothing was
  // written through it.
  EXPECT_FALSE(std::filesystem::is_symlink(*real));
  EXPECT_EQ(sha256_of(*real), sha256_of(source_));
  EXPECT_EQ(sha256_of(decoy), decoy_sum);
}

TEST_F(Download, ABlobWithReorderedChunksIsCorrupt) {
  // Sealed with the right key, but the first two chunks swapped: each opens only at its own place.
  const auto key = *crypto::blob::new_key();
  const auto plain = pattern_bytes(0, 2 * MiB + 9);
  // Seals the plain chunk found at position "at" as the chunk with number "index". The last one is
  // shorter, here 9 bytes, and is the one sealed as final.
  const auto chunk = [&](std::uint64_t index, std::uint64_t at, bool final) {
    const std::uint64_t length = std::min(MiB, plain.size() - at * MiB);
    return *crypto::blob::seal_chunk(key, index, final, common::ByteView(plain).subspan(at * MiB, length));
  };
  // Each chunk is sealed for its true place, but the list puts number 1 first, so the node stores
  // it where the reader expects number 0.
  const std::vector<common::Bytes> parts = {chunk(1, 1, false), chunk(0, 0, false), chunk(2, 2, true)};
  auto blob = run(authed_request(*ann_, [&](const NodeApi& api, std::string_view token) {
    return create_blob(api, token, ann_->device_id(), BlobTarget::conversation(conversation_), plain.size());
  }));
  ASSERT_TRUE(blob) << blob.error().text();
  // Parts go up one by one in list order, each under its list position and not under the number it
  // was sealed with.
  for (std::uint64_t n = 0; n < parts.size(); ++n) {
    ASSERT_TRUE(run(authed_request(*ann_, [&](const NodeApi& api, std::string_view token) {
      return put_blob_part(api, token, *blob, n, parts[n]);
    })));
  }
  ASSERT_TRUE(run(authed_request(
      *ann_, [&](const NodeApi& api, std::string_view token) { return complete_blob(api, token, *blob); })));
  // Key and size are right, so the order of the chunks is the only thing that can make this
  // download fail.
  const FileRef ref = new_file_ref(*blob, key, "x", "", plain.size(), std::nullopt);
  auto path = fetch(ref);
  ASSERT_FALSE(path);
  EXPECT_EQ(kind_of(path.error()), BlobError::Kind::corrupt);
  EXPECT_FALSE(std::filesystem::exists(partial_of(ref)));
  EXPECT_FALSE(std::filesystem::exists(copy_of(ref)));
}

TEST_F(Download, OneDownloadPerBlobAtATime) {
  const FileRef ref = uploaded(10);
  // Puts an entry in the transfer table by hand, as if another download of this blob were running.
  auto running = mark_in_flight(ann_->transfers(), ref.blob_id);
  auto second = fetch(ref);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), message("core-fetch-file-1"));
  // The refused call must leave the entry it found; clearing it would let a third download start
  // beside the first.
  EXPECT_EQ(transfer_entry(ann_->transfers(), ref.blob_id), running);
  clear_in_flight(ann_->transfers(), ref.blob_id);
  EXPECT_TRUE(fetch(ref));
}

TEST_F(Download, ACancelDuringAWaitStopsBeforeTheNextRequest) {
  const FileRef ref = uploaded(20 * MiB);
  pass_gets(ref, 1);
  node_.add_fault(blob_path(ref), Fault::refuse(503).only("GET"));
  // The cancel arrives while the download waits after the 503, so it has to be noticed before the
  // next attempt.
  on_wait_ = [&] { cancel_transfer(*ann_, ref.blob_id); };
  auto path = fetch(ref);
  ASSERT_FALSE(path);
  EXPECT_EQ(kind_of(path.error()), BlobError::Kind::cancelled);
  // One range that passed and one that was refused: no third request went out after the cancel.
  EXPECT_EQ(ranges_asked(ref.blob_id).size(), 2u);
  // Cancelling keeps the finished chunks, so a later download can go on from 8 MiB.
  EXPECT_EQ(std::filesystem::file_size(partial_of(ref)), 8 * MiB);
}

TEST_F(Download, AFailedReceivedMarkIsOneDiagnosticLine) {
  const FileRef ref = uploaded(10);
  // Only the mark sent after the download fails; the file itself arrives normally.
  node_.add_fault(blob_path(ref) + "/received", Fault::refuse(500, "down"));
  testing::RecordedDiagnostics recorded;
  auto path = fetch(ref);
  const std::string logged = recorded.text();
  // The file is already in place when the mark is sent, so its failure is logged and not returned.
  ASSERT_TRUE(path) << path.error().text();
  EXPECT_TRUE(logged.starts_with("[fetch_file] отметка «получено» для " + ref.blob_id.to_string() + " не прошла: "))
      << logged;
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1);
}

}  // namespace
}  // namespace tirna::core::files_tests
