#include "fuzz_group.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tirna/platform/mls/group.hpp"

namespace tirna::fuzz_mls {
namespace {

namespace mls = platform::mls;

const mls::Group& fixed_group() {
  static const mls::Group group = [] {
    std::ifstream in(TIRNA_FUZZ_MLS_FIXTURE, std::ios::binary);
    const common::Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto map = mls::decode_storage_map(bytes);
    auto group = map ? mls::Group::load(mls::Storage(std::move(*map)), fixture_group_id())
                     : common::Result<mls::Group>(std::unexpected(map.error()));
    if (!group) {
      std::fprintf(stderr, "cannot load the fuzz group fixture: %s\n", group.error().text().c_str());
      std::abort();
    }
    return std::move(*group);
  }();
  return group;
}

}  // namespace

void process_in_fixed_group(common::ByteView input) {
  auto message = mls::MlsMessage::decode(input);
  if (!message) return;
  mls::Group group = fixed_group();
  const auto epoch = group.epoch();
  auto processed = group.process(*message, fixture_psks());
  if (!processed) {
    if (group.epoch() != epoch || !(group.tree() == fixed_group().tree())) {
      std::fprintf(stderr, "a refused message changed the group\n");
      std::abort();
    }
    return;
  }
  if (auto* staged = std::get_if<mls::StagedCommit>(&*processed)) {
    if (!group.merge(std::move(*staged)) || (group.active() && group.epoch() != epoch + 1)) {
      std::fprintf(stderr, "an accepted commit did not lead to the next epoch\n");
      std::abort();
    }
    if (group.active()) (void)group.encrypt(common::Bytes{1});
  }
}

}  // namespace tirna::fuzz_mls
