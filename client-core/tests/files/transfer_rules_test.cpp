// The transfers map, the blob errors and the retry rule.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tirna/core/files/blob_error.hpp"
#include "tirna/core/files/retry.hpp"
#include "tirna/core/files/transfers.hpp"
#include "tirna/core/net/http_error.hpp"

namespace tirna::core::files_tests {
namespace {

// Checks the small rules that transfers lean on, with no node and no file involved. A transfer
// claims a record under its id, keeps its progress and cancel flag there, and frees the id by
// clearing it. Refusals become a size for the user or a verdict on repeating, and are recognised
// under outer errors wrapped around them. The last test fixes how the waits grow.
const common::Uuid kId = *common::Uuid::parse("11111111-0000-4000-8000-000000000001");

TEST(TransfersMap, OneTransferPerIdUntilCleared) {
  Transfers transfers;
  auto first = mark_in_flight(transfers, kId);
  ASSERT_TRUE(first);
  EXPECT_FALSE(mark_in_flight(transfers, kId));
  // The refused second claim leaves the first record in place, and the lookup gives that same
  // object, not a copy.
  EXPECT_EQ(transfer_entry(transfers, kId), first);
  clear_in_flight(transfers, kId);
  EXPECT_FALSE(transfer_entry(transfers, kId));
  auto again = mark_in_flight(transfers, kId);
  ASSERT_TRUE(again);
  // The first record is still held, so its address cannot be reused and the inequality proves a
  // new one.
  EXPECT_NE(again, first);
  // The earlier record lives on for the transfer that still holds it.
  transfer_set_done(*first, 5);
  EXPECT_EQ(first->done.load(), 5u);
}

TEST(TransfersMap, OfManyRacingCallersExactlyOneGetsTheRecord) {
  Transfers transfers;
  std::atomic<int> granted{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) {
    // The winner drops its record at once and later callers must still be refused, so the map
    // itself has to keep the entry.
    callers.emplace_back([&] { granted += mark_in_flight(transfers, kId) ? 1 : 0; });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(granted.load(), 1);
}

TEST(TransferRecord, Accessors) {
  TransferProgress record;
  EXPECT_FALSE(transfer_is_cancelled(record));
  transfer_set_total(record, 10);
  transfer_set_done(record, 4);
  EXPECT_EQ(record.total.load(), 10u);
  EXPECT_EQ(record.done.load(), 4u);
  record.cancelled = true;
  EXPECT_TRUE(transfer_is_cancelled(record));
}

TEST(BlobErrorTexts, FixedRussianTextsAndDebugNames) {
  struct Case {
    BlobError error;
    std::string text;
    std::string debug;
  };
  const std::vector<Case> cases = {
      {BlobError::gone(), "файл больше недоступен — попросите отправить его ещё раз", "Gone"},
      {BlobError::cancelled(), "передача отменена", "Cancelled"},
      {BlobError::too_large(12345), "файл больше 12345 МБ — узел такие не принимает", "TooLarge(12345)"},
      {BlobError::too_large(0), "файл больше 0 МБ — узел такие не принимает", "TooLarge(0)"},
      {BlobError::quota(), "на узле кончилось место для ваших файлов — подождите, пока собеседники их получат", "Quota"},
      {BlobError::corrupt(), "файл повреждён или подменён — не открываю", "Corrupt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(c.error.debug(), c.debug);
    const common::Error carried = common::Error::over("outer", c.error.to_error());
    ASSERT_TRUE(blob_error_of(carried)) << c.debug;
    EXPECT_EQ(*blob_error_of(carried), c.error);
    EXPECT_EQ(c.error.to_error().text(), c.text);
  }
  EXPECT_FALSE(blob_error_of(common::Error("plain")));
}

TEST(BlobErrorTexts, TooLargeNamesNoNumberTheFileIsNotLargerThan) {
  constexpr std::uint64_t MiB = 1'048'576;
  const HttpError silent(413, R"({"code":"file_too_large"})");
  EXPECT_EQ(megabytes_below(0), 0u);
  // Exactly 5 MiB is not larger than 5 MiB, so 4 is named; one byte more makes it 5.
  EXPECT_EQ(megabytes_below(5 * MiB), 4u);
  EXPECT_EQ(megabytes_below(5 * MiB + 1), 5u);
  EXPECT_EQ(too_large_megabytes(silent, 7 * MiB + 3 * MiB / 10), 7u);
  // The node's limit when it names one, in whole megabytes rounded down.
  const HttpError eight(413, R"({"code":"file_too_large","max_bytes":8388608})");
  EXPECT_EQ(too_large_megabytes(eight, 100 * MiB), 8u);
  const HttpError decimal_eight(413, R"({"code":"file_too_large","max_bytes":8000000})");
  // 8000000 / 1048576 is about 7.6, which rounds down to 7.
  EXPECT_EQ(too_large_megabytes(decimal_eight, 100 * MiB), 7u);
  // A limit the file does not exceed in plain bytes is not claimed.
  EXPECT_EQ(too_large_megabytes(eight, 8 * MiB), 7u);
  const HttpError odd(413, R"({"code":"file_too_large","max_bytes":"8388608"})");
  // A limit given as a JSON string is ignored, so the file's size decides: the last whole number
  // below 100 is 99.
  EXPECT_EQ(too_large_megabytes(odd, 100 * MiB), 99u);
}

TEST(RetryRule, PermanentRefusals) {
  struct Case {
    int status;
    std::string body;
    bool permanent;
  };
  // Among these a 4xx is final except 401 and a 409 whose JSON code is blob_part_order; 399 and
  // the 5xx may be repeated.
  const std::vector<Case> cases = {
      {404, R"({"code":"not_found"})", true},
      {403, R"({"code":"not_member"})", true},
      {400, "", true},
      {499, "", true},
      {413, R"({"code":"file_too_large"})", true},
      {409, R"({"code":"blob_part_order","received_parts":2})", false},
      {400, "BLOB_PART_ORDER", true},
      {401, R"({"code":"token_expired"})", false},
      {399, "", false},
      {500, "", false},
      {503, "", false},
  };
  for (const auto& c : cases) {
    const common::Error refusal = common::Error::over("message", HttpError(c.status, c.body).to_error());
    EXPECT_EQ(is_permanent_blob_error(refusal), c.permanent) << c.status << " " << c.body;
  }
  // With no HTTP status there is no refusal to take as final.
  EXPECT_FALSE(is_permanent_blob_error(common::Error("connection refused")));
}

TEST(RetryRule, BackoffFactor) {
  // Two to the power of the retry number, the exponent capped at 4: retry 3 gives 8, retry 5 gives
  // 16. At 1000 an uncapped shift would overflow.
  const std::vector<std::pair<std::uint32_t, std::int64_t>> cases = {{0, 1}, {1, 2}, {2, 4}, {3, 8}, {4, 16}, {5, 16}, {1000, 16}};
  for (const auto& [retry, seconds] : cases) EXPECT_EQ(backoff_factor(retry).count(), seconds) << retry;
}

}  // namespace
}  // namespace tirna::core::files_tests
