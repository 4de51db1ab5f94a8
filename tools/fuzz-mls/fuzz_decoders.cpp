#include "fuzz_decoders.hpp"

#include <cstdio>
#include <cstdlib>

#include "fuzz_group.hpp"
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

}  // namespace

void run_one(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const mls::ByteView input(data + 1, size - 1);
  switch (data[0] % 8) {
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
    default:
      return process_in_fixed_group(input);
  }
}

}  // namespace tirna::fuzz_mls
