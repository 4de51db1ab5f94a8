/*
 * Builds, writes and recognises an envelope that holds a sender string and another payload.
 * new_forwarded sets the kind that parse_forwarded later requires.
 */
#include "tirna/core/wire/forwarded.hpp"

#include "payload_record.hpp"

template <>
struct tirna::common::json::Record<tirna::core::Forwarded> {
  using Forwarded = tirna::core::Forwarded;
  static constexpr std::string_view name = "Forwarded";
  static constexpr auto fields = std::tuple{
      field("kind", &Forwarded::kind),
      field("from", &Forwarded::from),
      field("inner", &Forwarded::inner),
  };
};

namespace tirna::core {

Forwarded new_forwarded(std::string from, std::string inner) {
  return {.kind = std::string(kForwardedKind), .from = std::move(from), .inner = std::move(inner)};
}

std::string encode_forwarded(const Forwarded& forwarded) {
  // inner is written as a JSON string, so a JSON payload is escaped within it and needs its own
  // parse after this envelope is read.
  return payload_record::compact({{"kind", forwarded.kind}, {"from", forwarded.from}, {"inner", forwarded.inner}});
}

std::optional<Forwarded> parse_forwarded(std::string_view text) {
  return payload_record::recognise<Forwarded>(text, kForwardedKind);
}

}  // namespace tirna::core
