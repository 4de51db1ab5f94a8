#pragma once
// The DTLS certificate check: does the certificate the far side presented match the fingerprints
// its description announced?

#include <string_view>
#include <vector>

#include "tirna/platform/webrtc/sdp.hpp"

namespace tirna::platform::webrtc::detail {

// True when `expected` is not empty, every fingerprint names a known hash ("sha-1", "sha-224",
// "sha-256", "sha-384", "sha-512") and the PEM certificate's digest equals each.
bool certificate_matches(std::string_view pem, const std::vector<sdp::Fingerprint>& expected);

}  // namespace tirna::platform::webrtc::detail
