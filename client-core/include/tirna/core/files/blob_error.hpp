#pragma once
// The typed error of a blob transfer. Its texts are fixed Russian texts, the same whatever the
// interface language; it travels inside the general error value like HttpError, and callers find
// it with blob_error_of.

#include <cstdint>
#include <string>

#include "tirna/common/error.hpp"

namespace tirna::core {

class BlobError final : public common::ErrorDetail {
 public:
  enum class Kind {
    gone,       // the node no longer holds the blob
    cancelled,  // the user stopped the transfer
    too_large,  // the node does not take a file of this size
    quota,      // the node has no room for more of the user's files
    corrupt,    // the key or a sealed chunk does not open
  };

  static BlobError gone() noexcept { return BlobError(Kind::gone, 0); }
  static BlobError cancelled() noexcept { return BlobError(Kind::cancelled, 0); }
  // `megabytes` in units of 1,048,576 bytes.
  static BlobError too_large(std::uint64_t megabytes) noexcept { return BlobError(Kind::too_large, megabytes); }
  static BlobError quota() noexcept { return BlobError(Kind::quota, 0); }
  static BlobError corrupt() noexcept { return BlobError(Kind::corrupt, 0); }

  Kind kind() const noexcept { return kind_; }
  std::uint64_t megabytes() const noexcept { return megabytes_; }

  // The text shown to the user.
  std::string text() const;
  // The variant's name, "TooLarge" with its number in parentheses.
  std::string debug() const;
  // An error whose text is text(), carrying this value.
  common::Error to_error() const;

  friend bool operator==(const BlobError& a, const BlobError& b) noexcept {
    return a.kind_ == b.kind_ && a.megabytes_ == b.megabytes_;
  }

 private:
  BlobError(Kind kind, std::uint64_t megabytes) noexcept : kind_(kind), megabytes_(megabytes) {}
  Kind kind_;
  std::uint64_t megabytes_;
};

// The blob error an error carries, also beneath a message; none for any other error.
const BlobError* blob_error_of(const common::Error& error) noexcept;

class HttpError;

// The whole megabytes that a file of `bytes` bytes is truly larger than: 7.3 MiB gives 7, exactly
// 5 MiB gives 4, an empty file 0.
std::uint64_t megabytes_below(std::uint64_t bytes) noexcept;

// The number a refusal for size shows for a file of `bytes` bytes: the node's limit, its
// "max_bytes" in whole megabytes rounded down, when the refusal names one; never more than
// megabytes_below, so the text "larger than N MB" holds of the file.
std::uint64_t too_large_megabytes(const HttpError& refusal, std::uint64_t bytes) noexcept;

}  // namespace tirna::core
