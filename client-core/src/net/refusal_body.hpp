#pragma once
// The members of a node's refusal body that the client reads; everything else is ignored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tirna::core::net_detail {

struct RefusalBody {
  std::optional<std::string> code;  // a non-empty string
  std::optional<std::uint64_t> retry_after;
  std::optional<std::string> min_version;
  std::optional<std::string> install_url;
};

// A body that is not one JSON object (or nests too deep) has none of the members; a member of
// the wrong type counts as absent.
RefusalBody read_refusal_body(std::string_view body);

}  // namespace tirna::core::net_detail
