#pragma once
// GroupContext (RFC 9420 section 8.1): the summary of a group's state that every epoch's secrets,
// signatures and path encryptions are bound to.

#include <cstdint>

#include "tirna/platform/mls/extension.hpp"

namespace tirna::platform::mls {

inline constexpr std::uint16_t protocol_version_mls10 = 1;

struct GroupContext {
  std::uint16_t version = protocol_version_mls10;
  std::uint16_t cipher_suite = 0;
  Bytes group_id;
  std::uint64_t epoch = 0;
  Bytes tree_hash;
  Bytes confirmed_transcript_hash;
  Extensions extensions;

  void write(Writer& w) const;
  static GroupContext read(Reader& r);
  Bytes encode() const;
  friend bool operator==(const GroupContext&, const GroupContext&) = default;
};

}  // namespace tirna::platform::mls
