/*
 * Treats the first input byte as a selector and the bytes after it as the data one check works on.
 * Input that does not decode is dropped at once, since refusing bad bytes is a correct outcome.
 * For the plain decoders, a value that does decode is encoded again and compared with the bytes it
 * came from, and a difference prints a message and aborts. The group and join selectors hand their
 * bytes to code that keeps its own fixed state.
 */
#include "fuzz_decoders.hpp"

#include <cstdio>
#include <cstdlib>

#include "fuzz_group.hpp"
#include "fuzz_join.hpp"
#include "tirna/crypto/mls/key_packages.hpp"
#include "tirna/platform/mls/external_sender.hpp"
#include "tirna/platform/mls/framing.hpp"
#include "tirna/platform/mls/leaf_validation.hpp"
#include "tirna/platform/mls/ratchet_tree.hpp"

namespace tirna::fuzz_mls {
namespace {

namespace mls = platform::mls;

template <class T>
void check_canonical(mls::ByteView input) {
  auto decoded = mls::decode(input, T::read);
  if (!decoded) return;
  mls::Writer w;
  decoded->write(w);
  // The four-iterator form compares lengths too, so an encoding that is merely a prefix of the
  // input also counts as a difference.
  if (!std::equal(w.bytes().begin(), w.bytes().end(), input.begin(), input.end())) {
    std::fprintf(stderr, "decoded value does not encode back to its input\n");
    std::abort();
  }
  if constexpr (std::is_same_v<T, mls::RatchetTree>) {
    const auto suite = *mls::CipherSuite::find(mls::suite_chacha20poly1305);
    (void)decoded->tree_hash(suite);
    (void)decoded->validate(suite, {}, mls::max_lifetime_span_seconds);
    for (mls::LeafIndex l = 0; l < decoded->leaf_count(); ++l) (void)decoded->filtered_direct_path(l);
  }
}

void check_external_senders(mls::ByteView input) {
  const auto senders = mls::decode_external_senders(input);
  if (senders && !std::ranges::equal(mls::encode_external_senders(*senders), input)) {
    std::fprintf(stderr, "decoded external senders do not encode back to their input\n");
    std::abort();
  }
}

// The client reads a key package from the front of its bytes; what it takes must encode back to
// that front.
void check_key_package(mls::ByteView input) {
  const crypto::mls::MlsClient client;
  const auto package = crypto::mls::decode_key_package(client, input);
  if (!package) return;
  const auto encoded = crypto::mls::encode_key_package(*package);
  // The encoding may be longer than the input, so the front is clamped: 120 encoded bytes against
  // a 100-byte input compare unequal by length.
  if (!encoded || !std::ranges::equal(*encoded, input.first(std::min(encoded->size(), input.size())))) {
    std::fprintf(stderr, "a decoded key package does not encode back to its input\n");
    std::abort();
  }
}

}  // namespace

void run_one(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const mls::ByteView input(data + 1, size - 1);
  // Every byte value lands on a case: 31 % 12 is 7 and goes to the fixed group, while only
  // remainder 11 reaches the default.
  switch (data[0] % 12) {
    case 0:
      return check_canonical<mls::MlsMessage>(input);
    case 1:
      return check_canonical<mls::RatchetTree>(input);
    case 2:
      return check_canonical<mls::UpdatePath>(input);
    case 3:
      return check_canonical<mls::Commit>(input);
    case 4:
      return check_canonical<mls::Proposal>(input);
    case 5:
      return check_canonical<mls::GroupSecrets>(input);
    case 6:
      return check_canonical<mls::AuthenticatedContent>(input);
    case process_selector:
      return process_in_fixed_group(input);
    case welcome_selector:
      return join_from_welcome(input);
    case group_info_selector:
      return join_by_group_info(input);
    case 10:
      return check_external_senders(input);
    default:
      return check_key_package(input);
  }
}

}  // namespace tirna::fuzz_mls
