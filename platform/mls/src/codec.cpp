/*
 * Encodes and decodes the TLS-style wire format of MLS: big-endian integers and vectors prefixed
 * with a variable-size length. Writer appends to a growing buffer; Reader moves a position over
 * its input, and its reads go through `raw`, which does the bounds check. Oversized output throws
 * std::length_error, malformed input DecodeError.
 */
#include "tirna/platform/mls/codec.hpp"

namespace tirna::platform::mls {

void Writer::u16(std::uint16_t v) {
  u8(static_cast<std::uint8_t>(v >> 8));
  u8(static_cast<std::uint8_t>(v));
}

void Writer::u32(std::uint32_t v) {
  u16(static_cast<std::uint16_t>(v >> 16));
  u16(static_cast<std::uint16_t>(v));
}

void Writer::u64(std::uint64_t v) {
  u32(static_cast<std::uint32_t>(v >> 32));
  u32(static_cast<std::uint32_t>(v));
}

void Writer::varint(std::uint64_t v) {
  if (v < 0x40) {
    u8(static_cast<std::uint8_t>(v));
  } else if (v < 0x4000) {
    // The top two bits give the header's size: 100 becomes 0x4064, written as 40 64.
    u16(static_cast<std::uint16_t>(0x4000 | v));
  } else if (v <= max_varint) {
    u32(static_cast<std::uint32_t>(0x80000000u | v));
  } else {
    throw std::length_error("MLS vector longer than 2^30 - 1 bytes");
  }
}

void Writer::close_vector(std::size_t start) {
  // One placeholder byte at `start` is not counted as content. Nested vectors must be closed
  // innermost first, because widening a header shifts the bytes after it.
  const std::size_t length = out_.size() - start - 1;
  if (length > max_varint) throw std::length_error("MLS vector longer than 2^30 - 1 bytes");
  const std::size_t size = length < 0x40 ? 1 : length < 0x4000 ? 2 : 4;
  const std::uint32_t prefix = size == 1 ? 0 : size == 2 ? 0x4000 : 0x80000000u;
  const auto value = static_cast<std::uint32_t>(prefix | length);
  const auto at = out_.begin() + static_cast<std::ptrdiff_t>(start);
  // For 100 bytes of content one more byte is inserted and the header becomes 40 64. The insertion
  // may invalidate `at`, so the loop indexes from `start`.
  if (size > 1) out_.insert(at + 1, size - 1, 0);
  for (std::size_t i = 0; i < size; ++i) out_[start + i] = static_cast<std::uint8_t>(value >> (8 * (size - 1 - i)));
}

void Writer::opaque(ByteView bytes) {
  varint(bytes.size());
  raw(bytes);
}

ByteView Reader::raw(std::size_t n) {
  // Comparing with what remains avoids the overflow that adding a huge `n` to the position could
  // cause.
  if (n > in_.size() - pos_) throw DecodeError("length past the end of the input");
  ByteView out = in_.subspan(pos_, n);
  pos_ += n;
  return out;
}

std::uint8_t Reader::u8() { return raw(1)[0]; }

std::uint16_t Reader::u16() {
  auto b = raw(2);
  return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}

std::uint32_t Reader::u32() {
  // The high half is read in its own statement, as the operands of | have no fixed evaluation
  // order.
  const std::uint32_t hi = u16();
  return (hi << 16) | u16();
}

std::uint64_t Reader::u64() {
  const std::uint64_t hi = u32();
  return (hi << 32) | u32();
}

std::uint64_t Reader::varint() {
  const std::uint8_t first = u8();
  const unsigned prefix = first >> 6;
  std::uint64_t value = first & 0x3f;
  if (prefix == 3) throw DecodeError("invalid length header");
  const std::size_t extra = (std::size_t{1} << prefix) - 1;
  for (std::uint8_t b : raw(extra)) value = (value << 8) | b;
  // RFC 9420 section 2.1.2: the shortest form is required.
  if (prefix > 0 && value < (std::uint64_t{1} << (8 * ((std::size_t{1} << (prefix - 1))) - 2))) {
    throw DecodeError("non-minimal length header");
  }
  return value;
}

Bytes Reader::opaque() {
  auto bytes = raw(varint());
  return Bytes(bytes.begin(), bytes.end());
}

Reader Reader::vector() { return Reader(raw(varint())); }

bool Reader::present() {
  const std::uint8_t flag = u8();
  if (flag > 1) throw DecodeError("invalid optional presence octet");
  return flag == 1;
}

void Reader::finish() const {
  if (!empty()) throw DecodeError("trailing bytes");
}

}  // namespace tirna::platform::mls
