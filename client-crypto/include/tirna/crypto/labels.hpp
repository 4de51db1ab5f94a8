#pragma once
// The fixed labels this system mixes into derivations, signatures, hashes and authenticated
// data. Every client of the system uses the same bytes: changing one breaks every account,
// blob, call or transfer that depends on it, so these values never change.

#include <string_view>

namespace tirna::crypto::labels {

// Prefix of the OPRF input of a password sign-in (20 bytes).
inline constexpr std::string_view kOprfInput = "tirna-oprf-input-v1:";
// Prefix hashed with the login name into the Argon2id salt (29 bytes).
inline constexpr std::string_view kPasswordSalt = "tirna-login-password-salt-v1:";
// HPKE info of a sealed history blob (25 bytes).
inline constexpr std::string_view kHistoryTransfer = "tirna-history-transfer-v1";
// Label of a signed history-transfer request, followed by a zero byte in the statement (24 bytes).
inline constexpr std::string_view kHistoryRequest = "tirna-history-request-v1";
// Prefix of the hash behind a history-transfer confirmation code (21 bytes).
inline constexpr std::string_view kHistoryCode = "tirna-history-code-v1";
// MLS exporter label of a call's SFrame media key (25 bytes).
inline constexpr std::string_view kSframeMediaKey = "tirna sframe media key v1";
// HKDF info prefix of an SFrame sender key (26 bytes).
inline constexpr std::string_view kSframeSenderKey = "tirna sframe sender key v1";
// Prefix of the associated data of a sealed blob chunk (13 bytes).
inline constexpr std::string_view kBlob = "tirna-blob-v1";

}  // namespace tirna::crypto::labels
