/*
 * Converts entropy to a word phrase and back, each word standing for 11 bits and the bits after
 * the entropy being the first ones of its SHA-256. `encode` reads bits across entropy and digest
 * and picks words by index; `decode` splits the text, looks the words up, repacks their bits and
 * checks the trailing ones. Both rely on the order of the word list: a word's position is its
 * value, and the lookup is a binary search, so the list must be sorted by byte value.
 */
#include "bip39.hpp"

#include <sodium.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace tirna::crypto::bip39 {

extern const std::string_view kEnglishWordList;

namespace {

using common::ByteView;
using common::Result;
using common::SecretBytes;

// The list is split once, on first use, and its entries are views into kEnglishWordList rather
// than copies. Carriage returns and blank lines are dropped so that they do not shift the word
// positions.
const std::vector<std::string_view>& words() {
  static const std::vector<std::string_view> list = [] {
    std::vector<std::string_view> out;
    std::string_view rest = kEnglishWordList;
    while (!rest.empty()) {
      // Without a further newline `find` returns npos, so the minimum takes the rest of the text;
      // the clamp at the end of the loop then leaves `rest` empty.
      const std::size_t end = std::min(rest.find('\n'), rest.size());
      std::string_view word = rest.substr(0, end);
      if (!word.empty() && word.back() == '\r') word.remove_suffix(1);
      if (!word.empty()) out.push_back(word);
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return out;
  }();
  return list;
}

// Text that is wiped when it is dropped: the words of a phrase are the seed.
using SecretText = std::vector<char, common::ZeroingAllocator<char>>;

std::string_view view_of(const SecretText& text) { return {text.data(), text.size()}; }

// Overwrites an ICU string's characters before it is dropped.
void wipe(icu::UnicodeString& text) {
  const int32_t length = text.length();
  if (char16_t* buffer = text.getBuffer(length)) {
    sodium_memzero(buffer, static_cast<std::size_t>(length) * sizeof(char16_t));
    // Releasing with length zero also empties the string, which `split_words` relies on to start
    // its next word.
    text.releaseBuffer(0);
  }
}

// SHA-256 of the entropy; its first bits are the checksum.
std::array<std::uint8_t, crypto_hash_sha256_BYTES> checksum_of(ByteView entropy) {
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), entropy.data(), entropy.size());
  return digest;
}

// Bits count from the top of the first byte: index 10 is in byte 1, shifted down by 5.
bool bit_at(ByteView bytes, std::size_t index) { return (bytes[index / 8] >> (7 - index % 8)) & 1; }

std::vector<SecretText> split_words(std::string_view phrase) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  icu::UnicodeString source = icu::UnicodeString::fromUTF8(phrase);
  icu::UnicodeString normal = U_SUCCESS(status) ? nfkd->normalize(source, status) : source;
  std::vector<SecretText> out;
  icu::UnicodeString word;
  std::string utf8;
  auto flush = [&] {
    // Leading, trailing and repeated white space gets here with no characters collected and must
    // not yield an empty word.
    if (word.isEmpty()) return;
    utf8.clear();
    word.toUTF8String(utf8);
    out.emplace_back(utf8.begin(), utf8.end());
    sodium_memzero(utf8.data(), utf8.size());
    wipe(word);
  };
  // Steps by code point, so a surrogate pair is read as one character.
  for (int32_t i = 0; i < normal.length(); i = normal.moveIndex32(i, 1)) {
    const UChar32 c = normal.char32At(i);
    if (u_isUWhiteSpace(c)) {
      flush();
    } else {
      word.append(c);
    }
  }
  flush();
  wipe(source);
  wipe(normal);
  wipe(word);
  return out;
}

}  // namespace

Result<std::string> encode(ByteView entropy) {
  if (entropy.size() < 16 || entropy.size() > 32 || entropy.size() % 4 != 0) {
    return common::fail("invalid entropy length " + std::to_string(entropy.size() * 8) + " bits");
  }
  const auto digest = checksum_of(entropy);
  const std::size_t entropy_bits = entropy.size() * 8;
  // One checksum bit is added per 32 bits of entropy, which makes the total a multiple of 11: 16
  // bytes give 128 + 4 = 132 bits or 12 words, 32 bytes give 256 + 8 = 264 bits or 24 words.
  const std::size_t total_bits = entropy_bits + entropy_bits / 32;
  std::string phrase;
  for (std::size_t w = 0; w < total_bits / 11; ++w) {
    std::size_t index = 0;
    for (std::size_t b = w * 11; b < w * 11 + 11; ++b) {
      const bool bit = b < entropy_bits ? bit_at(entropy, b) : bit_at(digest, b - entropy_bits);
      // The first bit read ends up highest, so an index runs from 0 to 2047 and the list has to
      // hold 2048 words.
      index = index << 1 | (bit ? 1 : 0);
    }
    if (!phrase.empty()) phrase.push_back(' ');
    phrase.append(words()[index]);
  }
  return phrase;
}

Result<SecretBytes> decode(std::string_view phrase) {
  const auto pieces = split_words(phrase);
  const std::size_t count = pieces.size();
  if (count < 12 || count > 24 || count % 3 != 0) {
    return common::fail("mnemonic has an invalid word count: " + std::to_string(count) +
                        ". Word count must be 12, 15, 18, 21, or 24");
  }
  const auto& list = words();
  std::vector<std::uint16_t> indices(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view piece = view_of(pieces[i]);
    auto it = std::lower_bound(list.begin(), list.end(), piece);
    if (it == list.end() || *it != piece) {
      // The position in the message counts from zero.
      return common::fail("mnemonic contains an unknown word (word " + std::to_string(i) + ")");
    }
    indices[i] = static_cast<std::uint16_t>(it - list.begin());
  }

  const std::size_t total_bits = count * 11;
  // The division is exact because the word count is a multiple of 3: 12 words give 132 bits, of
  // which 128 are entropy. The 132 bits need 17 bytes, hence the rounding up below.
  const std::size_t entropy_bits = total_bits * 32 / 33;
  SecretBytes bits((total_bits + 7) / 8, 0);
  for (std::size_t b = 0; b < total_bits; ++b) {
    // Each index is written highest bit first, mirroring `encode`. Bit 13, for example, is bit 8
    // of the second word's index and goes to byte 1 under mask 0x04.
    if ((indices[b / 11] >> (10 - b % 11)) & 1) bits[b / 8] |= static_cast<std::uint8_t>(0x80 >> (b % 8));
  }
  // The indices reveal the entropy as much as the words do and sit in an ordinary vector, so they
  // are wiped by hand once packed.
  sodium_memzero(indices.data(), indices.size() * sizeof indices[0]);
  SecretBytes entropy(bits.begin(), bits.begin() + static_cast<std::ptrdiff_t>(entropy_bits / 8));
  const auto digest = checksum_of(entropy);
  // The bits left after the entropy, 4 for 12 words and 8 for 24, must equal the first bits of the
  // digest.
  for (std::size_t b = entropy_bits; b < total_bits; ++b) {
    if (bit_at(bits, b) != bit_at(digest, b - entropy_bits)) {
      return common::fail("the mnemonic has an invalid checksum");
    }
  }
  return entropy;
}

}  // namespace tirna::crypto::bip39
