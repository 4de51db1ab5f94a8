#pragma once
// The external_senders group context extension (RFC 9420 section 12.1.8.1): the parties outside
// the group whose signed proposals the group takes, by their index in the list.

#include <vector>

#include "tirna/platform/mls/leaf_node.hpp"

namespace tirna::platform::mls {

struct ExternalSender {
  Bytes signature_key;
  Credential credential;
  friend bool operator==(const ExternalSender&, const ExternalSender&) = default;
};

Bytes encode_external_senders(const std::vector<ExternalSender>& senders);
Result<std::vector<ExternalSender>> decode_external_senders(ByteView data);

}  // namespace tirna::platform::mls
