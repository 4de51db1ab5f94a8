/*
 * Drives the client's join wrappers with a joiner rebuilt from a saved storage map for each
 * attempt, so attempts never share state. The Welcome path splits its input into a message and a
 * ratchet tree, while the external path gives the same bytes to a first join and to a rejoin.
 * Refusals are normal outcomes; a broken property after either result goes through one helper that
 * prints and aborts.
 */
#include "fuzz_join.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tirna/crypto/mls/client.hpp"
#include "tirna/crypto/mls/groups.hpp"
#include "tirna/crypto/mls/messages.hpp"
#include "tirna/platform/mls/storage.hpp"

namespace tirna::fuzz_mls {
namespace {

namespace mls = platform::mls;
namespace client_mls = crypto::mls;

// Returns only when the property holds, so callers may dereference the tested value on the next
// line.
void require(bool property, const char* what) {
  if (property) return;
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

const mls::StorageMap& joiner_map() {
  static const mls::StorageMap map = [] {
    std::ifstream in(TIRNA_FUZZ_MLS_JOINER, std::ios::binary);
    const common::Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto decoded = mls::decode_storage_map(bytes);
    // The signer entry is checked here as well, because each joiner looks it up with at() and
    // relies on it being present.
    require(decoded && decoded->contains(joiner_signer_entry()), "cannot load the fuzz joiner fixture");
    return std::move(*decoded);
  }();
  return map;
}

// A fresh copy of the joiner, as the device holds it before the join.
client_mls::MlsClient joiner() {
  const auto& public_key = joiner_map().at(joiner_signer_entry());
  mls::Storage storage(joiner_map());
  auto signer = storage.signature_key_pair(public_key);
  require(signer.has_value(), "the fuzz joiner fixture holds no signer");
  return client_mls::MlsClient{.provider = client_mls::Provider(joiner_map()),
                               .signer = std::move(*signer),
                               .credential = mls::Credential{mls::credential_basic, joiner_identity(), {}},
                               .signature_key = common::Bytes(public_key.begin(), public_key.end())};
}

}  // namespace

common::Bytes welcome_input(common::ByteView welcome, common::ByteView ratchet_tree) {
  // High byte first: a 300-byte message gives 0x01, 0x2C. Two bytes hold at most 65535, so the
  // message must not be longer than that.
  common::Bytes input{static_cast<std::uint8_t>(welcome.size() >> 8), static_cast<std::uint8_t>(welcome.size())};
  input.insert(input.end(), welcome.begin(), welcome.end());
  input.insert(input.end(), ratchet_tree.begin(), ratchet_tree.end());
  return input;
}

void join_from_welcome(common::ByteView input) {
  if (input.size() < 2) return;
  // The claimed length is clamped to what follows the prefix. Ten input bytes claiming 256 give an
  // 8-byte message and an empty tree, and neither subspan runs past the end.
  const std::size_t length = std::min<std::size_t>((std::size_t{input[0]} << 8) | input[1], input.size() - 2);
  auto welcome = client_mls::decode_welcome(input.subspan(2, length));
  if (!welcome) return;
  auto client = joiner();
  auto group = client_mls::join_group_from_welcome(client, std::move(*welcome), input.subspan(2 + length));
  if (!group) {
    // The whole map is compared, so even one leftover entry from the failed join is caught.
    require(client.provider.read([](const mls::Storage& storage) { return storage.map() == joiner_map(); }),
            "a refused Welcome changed the joiner's state");
    return;
  }
  require(client_mls::encrypt_message(client, *group, common::Bytes{1}).has_value(),
          "a joined group cannot be sent in");
}

void join_by_group_info(common::ByteView input) {
  const auto epoch = client_mls::group_info_epoch(input);
  for (const bool rejoin : {false, true}) {
    auto client = joiner();
    auto joined = rejoin ? client_mls::external_rejoin(client, input) : client_mls::external_join(client, input);
    if (!joined) continue;
    // The epoch is read from the input separately, so an accepted join also requires that this
    // reading succeeded.
    require(epoch && joined->group.epoch() == *epoch + 1, "an external join did not lead to the next epoch");
    require(mls::MlsMessage::decode(joined->commit).has_value(), "an external join's commit does not decode");
  }
}

}  // namespace tirna::fuzz_mls
