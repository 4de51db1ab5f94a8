// Group operations through the whole layer, beside the raw Ed25519, AEAD and HPKE calls they are
// built on: adding one member to groups of 10, 100 and 1000, another member processing that commit,
// a commit and its processing in a 1000-member group where every member has committed once, and
// encrypting plus decrypting a 1 KiB application message. Each operation is checked to succeed
// before it is timed, and every timed call is checked too: a failing call would time an early exit.
// The copy of the group each iteration works on is made and dropped outside the timing.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "tirna/platform/hpke/hpke.hpp"
#include "tirna/platform/hpke/primitives.hpp"
#include "tirna/platform/mls/group.hpp"
#include "tirna/platform/mls/key_package_builder.hpp"

namespace mls = tirna::platform::mls;
using tirna::common::Bytes;

namespace {

const mls::CipherSuite suite = *mls::CipherSuite::find(mls::suite_chacha20poly1305);
constexpr std::uint64_t now = 1'800'000'000;

// The value of a result that must be there; setting up a benchmark cannot go on without it.
template <class T>
T must(tirna::common::Result<T> result, const char* what) {
  if (!result) {
    std::fprintf(stderr, "%s failed: %s\n", what, result.error().text().c_str());
    std::abort();
  }
  return std::move(*result);
}

void must(tirna::common::Result<void> result, const char* what) {
  if (!result) {
    std::fprintf(stderr, "%s failed: %s\n", what, result.error().text().c_str());
    std::abort();
  }
}

// Stops the benchmark with an error when a timed call failed.
template <class T>
bool succeeded(benchmark::State& state, const tirna::common::Result<T>& result) {
  if (result) return true;
  state.SkipWithError(result.error().text().c_str());
  return false;
}

struct Device {
  Device() : signer(*mls::generate_signature_key_pair()) { credential.identity = signer.public_key; }
  mls::KeyPackage key_package() { return must(mls::create_key_package(suite, credential, signer, now, storage), "key package"); }
  mls::LeafNode leaf() const { return mls::own_leaf_template(credential, signer.public_key, now); }
  mls::SignatureKeyPair signer;
  mls::Credential credential;
  mls::Storage storage;
};

// Bytes of heap in use now, in every arena and in mapped blocks (glibc's count).
std::size_t heap_in_use() {
  const auto info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// A group of `size` members as its creator and its second member see it, and the heap the second
// member's state took when it joined.
struct Members {
  mls::Group creator;
  mls::Group second;
  std::size_t second_heap_bytes = 0;
};

mls::StagedCommit staged(tirna::common::Result<mls::Processed> processed, const char* what) {
  auto value = must(std::move(processed), what);
  auto* commit = std::get_if<mls::StagedCommit>(&value);
  if (!commit) {
    std::fprintf(stderr, "%s: not a commit\n", what);
    std::abort();
  }
  return std::move(*commit);
}

// The creator adds everyone in one commit: a tree of blanks but for the creator's path.
Members make_group(std::size_t size) {
  Device a, b;
  auto creator = must(mls::Group::create(suite, Bytes{'b'}, a.leaf(), a.signer), "create");
  std::vector<mls::KeyPackage> packages{b.key_package()};
  for (std::size_t i = 2; i < size; ++i) packages.push_back(Device().key_package());
  auto added = must(creator.commit(packages, {}, now), "adding the members");
  const auto before_join = heap_in_use();
  auto second = must(mls::Group::join(std::get<mls::Welcome>(added.welcome->body), added.ratchet_tree, b.signer, b.storage),
                     "joining");
  const auto joined_heap = heap_in_use() - before_join;
  return {std::move(creator), std::move(second), joined_heap};
}

// Every member after the first two joins by an external commit, which fills its direct path, so
// that in the end every parent node above a member is set and none lists unmerged leaves: the tree
// of a group whose members have all committed. Setting it up takes a while (each joiner checks the
// whole tree).
Members make_steady_group(std::size_t size) {
  auto members = make_group(2);
  for (std::size_t i = 2; i < size; ++i) {
    const Device joiner;
    auto joined = must(mls::Group::join_external(must(members.creator.group_info(), "group info"), joiner.leaf(),
                                                 joiner.signer),
                       "external join");
    for (mls::Group* member : {&members.creator, &members.second}) {
      must(member->merge(staged(member->process(joined.commit), "processing the external commit")), "merging");
    }
  }
  return members;
}

void BM_GroupAddMember(benchmark::State& state) {
  const auto group = make_group(static_cast<std::size_t>(state.range(0)));
  state.counters["member_state_KiB"] = static_cast<double>(group.second_heap_bytes) / 1024;
  must(mls::Group(group.creator).commit({Device().key_package()}, {}, now), "adding one member");
  std::optional<mls::Group> committer;
  for (auto _ : state) {
    state.PauseTiming();
    committer.emplace(group.creator);
    const auto package = Device().key_package();
    state.ResumeTiming();
    if (!succeeded(state, committer->commit({package}, {}, now))) break;
  }
}
BENCHMARK(BM_GroupAddMember)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// Processes and merges `commit` at a copy of `receiver` in every iteration.
void time_processing(benchmark::State& state, const mls::Group& receiver, const mls::MlsMessage& commit) {
  must(mls::Group(receiver).merge(staged(mls::Group(receiver).process(commit), "processing")), "merging");
  std::optional<mls::Group> copy;
  for (auto _ : state) {
    state.PauseTiming();
    copy.emplace(receiver);
    state.ResumeTiming();
    auto processed = copy->process(commit);
    if (!succeeded(state, processed)) break;
    if (!succeeded(state, copy->merge(std::get<mls::StagedCommit>(std::move(*processed))))) break;
  }
}

void BM_GroupProcessAddCommit(benchmark::State& state) {
  const auto group = make_group(static_cast<std::size_t>(state.range(0)));
  auto committer = group.creator;
  const auto commit = must(committer.commit({Device().key_package()}, {}, now), "adding one member").commit;
  time_processing(state, group.second, commit);
}
BENCHMARK(BM_GroupProcessAddCommit)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

const Members& steady_group_1000() {
  static const Members members = make_steady_group(1000);
  return members;
}

// A commit without proposals by the creator: its path secrets go to one node per copath subtree.
void BM_SteadyStateCommit1000(benchmark::State& state) {
  const auto& group = steady_group_1000();
  must(mls::Group(group.creator).commit({}, {}), "committing");
  std::optional<mls::Group> committer;
  for (auto _ : state) {
    state.PauseTiming();
    committer.emplace(group.creator);
    state.ResumeTiming();
    if (!succeeded(state, committer->commit({}, {}))) break;
  }
}
BENCHMARK(BM_SteadyStateCommit1000)->Unit(benchmark::kMillisecond);

void BM_SteadyStateProcess1000(benchmark::State& state) {
  const auto& group = steady_group_1000();
  auto committer = group.creator;
  time_processing(state, group.second, must(committer.commit({}, {}), "committing").commit);
}
BENCHMARK(BM_SteadyStateProcess1000)->Unit(benchmark::kMillisecond);

void BM_GroupEncryptDecrypt1KiB(benchmark::State& state) {
  auto group = make_group(2);
  const Bytes message(1024, 0x61);
  must(group.second.process(must(group.creator.encrypt(message), "encrypting")), "decrypting");
  for (auto _ : state) {
    auto sealed = group.creator.encrypt(message);
    if (!succeeded(state, sealed) || !succeeded(state, group.second.process(*sealed))) break;
  }
}
BENCHMARK(BM_GroupEncryptDecrypt1KiB);

// The raw calls beneath: one signature and its check, one AEAD seal and open of 1 KiB, and one HPKE
// seal of a path secret, which an add to a blank-heavy tree does once per member.
void BM_RawEd25519SignVerify1KiB(benchmark::State& state) {
  const auto signer = *mls::generate_signature_key_pair();
  const Bytes content(1024, 0x61);
  for (auto _ : state) {
    const auto signature = *mls::sign_with_label(signer.signing_key(), "FramedContentTBS", content);
    benchmark::DoNotOptimize(mls::verify_with_label(signer.public_key, "FramedContentTBS", content, signature));
  }
}
BENCHMARK(BM_RawEd25519SignVerify1KiB);

void BM_RawAeadSealOpen1KiB(benchmark::State& state) {
  const Bytes key(32, 1), nonce(12, 2), plaintext(1024, 0x61);
  for (auto _ : state) {
    const auto sealed = *tirna::platform::hpke::aead_seal(suite.aead, key, nonce, {}, plaintext);
    benchmark::DoNotOptimize(tirna::platform::hpke::aead_open(suite.aead, key, nonce, {}, sealed));
  }
}
BENCHMARK(BM_RawAeadSealOpen1KiB);

void BM_RawHpkeSeal32(benchmark::State& state) {
  const auto recipient = *tirna::platform::hpke::generate_key_pair();
  const Bytes secret(32, 3);
  for (auto _ : state) {
    benchmark::DoNotOptimize(tirna::platform::hpke::seal(suite.aead, recipient.public_key, {}, {}, secret));
  }
}
BENCHMARK(BM_RawHpkeSeal32);

}  // namespace
