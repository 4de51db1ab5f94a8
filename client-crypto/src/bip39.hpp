#pragma once
// BIP-39 with the English word list: entropy to phrase and back.

#include <string>
#include <string_view>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"

namespace tirna::crypto::bip39 {

// The words of 16, 20, 24, 28 or 32 bytes of entropy, joined by single spaces.
common::Result<std::string> encode(common::ByteView entropy);

// The entropy of a phrase. The text is normalised to NFKD and split at runs of Unicode white
// space; words must be in the list as written there. Fails with the decoder's own texts.
common::Result<common::SecretBytes> decode(std::string_view phrase);

}  // namespace tirna::crypto::bip39
