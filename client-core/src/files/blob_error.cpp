/*
 * Describes why a file transfer failed. A BlobError gives a text for the user and a short name for
 * debugging, travels as the detail of a common::Error and is found again by blob_error_of. The
 * other functions work out the size limit that a "too large" text shows.
 */
#include "tirna/core/files/blob_error.hpp"

#include <algorithm>
#include <memory>

#include "tirna/common/json/value.hpp"
#include "tirna/core/net/http_error.hpp"

namespace tirna::core {

std::string BlobError::text() const {
  switch (kind_) {
    case Kind::gone:
      return "файл больше недоступен — попросите отправить его ещё раз";
    case Kind::cancelled:
      return "передача отменена";
    case Kind::too_large:
      return "файл больше " + std::to_string(megabytes_) + " МБ — узел такие не принимает";
    case Kind::quota:
      return "на узле кончилось место для ваших файлов — подождите, пока собеседники их получат";
    case Kind::corrupt:
      return "файл повреждён или подменён — не открываю";
  }
  // The switch has no default, so compilers can warn when a new kind has no text.
  return {};
}

std::string BlobError::debug() const {
  switch (kind_) {
    case Kind::gone:
      return "Gone";
    case Kind::cancelled:
      return "Cancelled";
    case Kind::too_large:
      return "TooLarge(" + std::to_string(megabytes_) + ")";
    case Kind::quota:
      return "Quota";
    case Kind::corrupt:
      return "Corrupt";
  }
  return {};
}

common::Error BlobError::to_error() const { return common::Error::with_detail(text(), std::make_shared<BlobError>(*this)); }

const BlobError* blob_error_of(const common::Error& error) noexcept { return error.find<BlobError>(); }

namespace {
constexpr std::uint64_t kMegabyte = 1'048'576;
}  // namespace

// Whole mebibytes strictly below a size: 1,048,576 bytes give 0 and 1,048,577 give 1. Zero is
// handled apart because subtracting one would wrap.
std::uint64_t megabytes_below(std::uint64_t bytes) noexcept { return bytes == 0 ? 0 : (bytes - 1) / kMegabyte; }

std::uint64_t too_large_megabytes(const HttpError& refusal, std::uint64_t bytes) noexcept {
  const std::uint64_t below = megabytes_below(bytes);
  const auto body = common::json::json_value_from_str(refusal.body());
  if (!body || !body->is_object()) return below;
  const auto limit = body->find("max_bytes");
  if (limit == body->end() || !limit->is_number_unsigned()) return below;
  // The smaller figure wins: for a refused file of 50 MiB and a stated limit of 20 MiB, min(49,
  // 20) gives 20. A reply without a usable limit leaves 49.
  return std::min(below, limit->get<std::uint64_t>() / kMegabyte);
}

}  // namespace tirna::core
