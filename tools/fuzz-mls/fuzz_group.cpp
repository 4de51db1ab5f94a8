/*
 * Runs one message against a group restored from a saved storage map, by two independent routes:
 * the client's wrapper, then the group's own process and merge calls. The map and the loaded group
 * are built once, on first use, and then only copied, so no input sees what an earlier one
 * changed. A fixture that cannot be read or loaded aborts, as nothing could be checked without it.
 */
#include "fuzz_group.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tirna/crypto/mls/client.hpp"
#include "tirna/crypto/mls/messages.hpp"
#include "tirna/platform/mls/group.hpp"

namespace tirna::fuzz_mls {
namespace {

namespace mls = platform::mls;

const mls::StorageMap& fixture_map() {
  static const mls::StorageMap map = [] {
    std::ifstream in(TIRNA_FUZZ_MLS_FIXTURE, std::ios::binary);
    const common::Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto decoded = mls::decode_storage_map(bytes);
    if (!decoded) {
      std::fprintf(stderr, "cannot read the fuzz group fixture: %s\n", decoded.error().text().c_str());
      std::abort();
    }
    return std::move(*decoded);
  }();
  return map;
}

const mls::Group& fixed_group() {
  static const mls::Group group = [] {
    auto group = mls::Group::load(mls::Storage(fixture_map()), fixture_group_id());
    if (!group) {
      std::fprintf(stderr, "cannot load the fuzz group fixture: %s\n", group.error().text().c_str());
      std::abort();
    }
    return std::move(*group);
  }();
  return group;
}

// The same message as the client's wrapper takes it, which also reports the leaves a commit
// brings in; its group is stored in the client's map.
void process_through_client(common::ByteView input) {
  crypto::mls::MlsClient client{.provider = crypto::mls::Provider(fixture_map()), .signer = {}, .credential = {},
                                .signature_key = {}};
  // A copy, because processing and merging change the group and the shared one must stay at its
  // saved state.
  mls::Group group = fixed_group();
  (void)crypto::mls::is_own_message(group, input);
  auto incoming = crypto::mls::process_incoming(client, group, input);
  if (!incoming) return;
  if (auto* commit = std::get_if<crypto::mls::IncomingMessage::Commit>(&incoming->content)) {
    (void)crypto::mls::merge_commit(client, group, std::move(commit->staged));
  }
}

}  // namespace

void process_in_fixed_group(common::ByteView input) {
  process_through_client(input);
  auto message = mls::MlsMessage::decode(input);
  if (!message) return;
  mls::Group group = fixed_group();
  const auto epoch = group.epoch();
  auto processed = group.process(*message, fixture_psks());
  if (!processed) {
    // Processing may fail only without side effects, so both the epoch and the tree must still
    // match the untouched group.
    if (group.epoch() != epoch || !(group.tree() == fixed_group().tree())) {
      std::fprintf(stderr, "a refused message changed the group\n");
      std::abort();
    }
    return;
  }
  if (auto* staged = std::get_if<mls::StagedCommit>(&*processed)) {
    // A commit may leave the group inactive, and then the epoch is not checked. Otherwise it must
    // rise by exactly one, say from 5 to 6, and the group must survive an attempt to encrypt under
    // it.
    if (!group.merge(std::move(*staged)) || (group.active() && group.epoch() != epoch + 1)) {
      std::fprintf(stderr, "an accepted commit did not lead to the next epoch\n");
      std::abort();
    }
    if (group.active()) (void)group.encrypt(common::Bytes{1});
  }
}

}  // namespace tirna::fuzz_mls
