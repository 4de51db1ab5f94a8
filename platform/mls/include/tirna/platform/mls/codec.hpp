#pragma once
// The TLS presentation language as RFC 9420 uses it: fixed-width big-endian integers, variable-size
// length headers (section 2.1.2), vectors, optionals and structs.
//
// Decoding is strict: a length past the input, a non-minimal length header and trailing bytes are
// all errors. Readers signal errors by throwing DecodeError, which `decode` turns into a Result, so
// struct readers can be written field by field.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"

namespace tirna::platform::mls {

using common::Bytes;
using common::ByteView;
using common::Result;
using common::SecretBytes;

// The largest value a variable-size length header can carry (30 bits).
inline constexpr std::uint64_t max_varint = (std::uint64_t{1} << 30) - 1;

class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Writer {
 public:
  void u8(std::uint8_t v) { out_.push_back(v); }
  void u16(std::uint16_t v);
  void u32(std::uint32_t v);
  void u64(std::uint64_t v);
  // A variable-size length header; values above max_varint are a programming error (throws).
  void varint(std::uint64_t v);
  void raw(ByteView bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
  // opaque<V>: a length header and the bytes.
  void opaque(ByteView bytes);
  // A vector<V> whose elements `body` writes. The elements go straight into this writer after a
  // one-byte header, widened once their length is known, so a small vector costs no buffer of its
  // own: a tree's leaves hold many.
  template <class F>
  void vector(F&& body) {
    const std::size_t start = out_.size();
    out_.push_back(0);
    body(*this);
    close_vector(start);
  }
  template <class T, class F>
  void optional(const std::optional<T>& value, F&& body) {
    u8(value ? 1 : 0);
    if (value) body(*this, *value);
  }

  const Bytes& bytes() const noexcept { return out_; }
  Bytes take() noexcept { return std::move(out_); }

 private:
  // Writes the length header of the vector whose one-byte placeholder is at `start`.
  void close_vector(std::size_t start);

  Bytes out_;
};

class Reader {
 public:
  explicit Reader(ByteView in) : in_(in) {}

  std::uint8_t u8();
  std::uint16_t u16();
  std::uint32_t u32();
  std::uint64_t u64();
  std::uint64_t varint();
  ByteView raw(std::size_t n);
  Bytes opaque();
  // A reader over the body of a length-prefixed vector.
  Reader vector();
  // A presence octet: 0 or 1, anything else is an error.
  bool present();
  template <class F>
  void each(F&& element) {
    while (!empty()) element(*this);
  }

  bool empty() const noexcept { return pos_ == in_.size(); }
  std::size_t position() const noexcept { return pos_; }
  // Throws when bytes are left over.
  void finish() const;

 private:
  ByteView in_;
  std::size_t pos_ = 0;
};

// Reads one whole value with `read` and refuses trailing bytes.
template <class F>
auto decode(ByteView bytes, F&& read) -> Result<decltype(read(std::declval<Reader&>()))> {
  try {
    Reader reader(bytes);
    auto value = read(reader);
    reader.finish();
    return value;
  } catch (const DecodeError& e) {
    return common::fail(std::string("malformed MLS encoding: ") + e.what());
  }
}

}  // namespace tirna::platform::mls
