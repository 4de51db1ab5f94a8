#pragma once
// A forwarded message ("tirna.forward.v1"): the author's name as the forwarding side showed it
// and the forwarded message's own text, which may itself be a payload such as a file reference.

#include <optional>
#include <string>
#include <string_view>

namespace tirna::core {

inline constexpr std::string_view kForwardedKind = "tirna.forward.v1";

struct Forwarded {
  std::string kind;
  std::string from;
  std::string inner;
};

Forwarded new_forwarded(std::string from, std::string inner);
// Compact JSON: "kind", "from", "inner". Cannot fail.
std::string encode_forwarded(const Forwarded& forwarded);
// Recognised as the file reference is: kind in the text, strict read, exact kind.
std::optional<Forwarded> parse_forwarded(std::string_view text);

}  // namespace tirna::core
