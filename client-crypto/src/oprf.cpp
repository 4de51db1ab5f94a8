/*
 * Client side of an oblivious PRF: create blinds an input for the server to evaluate, and finalize
 * turns the answer into the output. The same OprfState must serve both calls, since finalize needs
 * the exact input and blind.
 */
#include "tirna/crypto/oprf.hpp"

#include <string>

#include "tirna/common/message_error.hpp"
#include "tirna/crypto/labels.hpp"
#include "tirna/platform/oprf/oprf.hpp"

namespace tirna::crypto::oprf {

namespace platform = tirna::platform::oprf;

Result<OprfState> create(ByteView first, ByteView second, std::optional<ByteView> fixed_blind) {
  OprfState state;
  const auto length = static_cast<std::uint32_t>(first.size());
  state.input.assign(labels::kOprfInput.begin(), labels::kOprfInput.end());
  // The length of `first`, as four big-endian bytes, fixes where it ends: 5 bytes give 00 00 00
  // 05. Without it, "ab" with "c" and "a" with "bc" would give the same input.
  for (int shift = 24; shift >= 0; shift -= 8) state.input.push_back(static_cast<std::uint8_t>(length >> shift));
  state.input.insert(state.input.end(), first.begin(), first.end());
  state.input.insert(state.input.end(), second.begin(), second.end());

  auto blinded = platform::blind(state.input, fixed_blind);
  if (!blinded) return common::fail(common::message_over("crypto-oprf-new-1", blinded.error()));
  state.blinded = std::move(blinded->blinded_element);
  state.blind = std::move(blinded->blind);
  return state;
}

Result<SecretBytes> finalize(const OprfState& state, ByteView evaluated) {
  if (evaluated.size() < platform::kElementSize) {
    return common::fail(common::message_over("crypto-oprf-finalize-1", platform::deserialize_error()));
  }
  // Only the leading element is used; bytes after it are ignored.
  auto output = platform::finalize(state.input, state.blind, evaluated.first(platform::kElementSize));
  if (!output) {
    const bool bad_element = platform::is_deserialize_failure(output.error());
    return common::fail(
        common::message_over(bad_element ? "crypto-oprf-finalize-1" : "crypto-oprf-finalize-2", output.error()));
  }
  return output;
}

}  // namespace tirna::crypto::oprf
