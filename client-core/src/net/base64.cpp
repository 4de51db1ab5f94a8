/*
 * Converts between bytes and padded standard base64 through libsodium.
 */
#include "tirna/core/net/base64.hpp"

#include <sodium.h>

#include "tirna/common/message_error.hpp"

namespace tirna::core {

std::string to_b64(common::ByteView bytes) {
  // This length counts the terminating zero: 3 bytes need 5 places, of which 4 characters remain
  // after the resize.
  const std::size_t size = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string text(size, '\0');
  sodium_bin2base64(text.data(), size, bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(size - 1);  // the terminating zero
  return text;
}

common::Result<common::Bytes> from_b64(std::string_view text) {
  // An upper bound, as four characters carry at most three bytes; eight characters get room for 9
  // and decode to 6 or fewer. The real length is set after decoding.
  common::Bytes bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  // Without an end pointer the decoder refuses anything but a whole, padded base64 text.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return common::fail(common::message_over(
        "core-from-b64-1", common::Error("invalid base64 text: a character outside the alphabet or missing padding")));
  }
  bytes.resize(length);
  return bytes;
}

}  // namespace tirna::core
