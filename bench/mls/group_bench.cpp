// Group operations through the whole layer, beside the raw Ed25519 and AEAD calls they are built
// on: adding one member to groups of 10, 100 and 1000, another member processing that commit, and
// encrypting plus decrypting a 1 KiB application message.

#include <benchmark/benchmark.h>

#include <vector>

#include "tirna/platform/hpke/primitives.hpp"
#include "tirna/platform/mls/group.hpp"
#include "tirna/platform/mls/key_package_builder.hpp"

namespace mls = tirna::platform::mls;
using tirna::common::Bytes;

namespace {

const mls::CipherSuite suite = *mls::CipherSuite::find(mls::suite_chacha20poly1305);
constexpr std::uint64_t now = 1'800'000'000;

struct Device {
  Device() : signer(*mls::generate_signature_key_pair()) { credential.identity = signer.public_key; }
  mls::KeyPackage key_package() { return *mls::create_key_package(suite, credential, signer, now, storage); }
  mls::SignatureKeyPair signer;
  mls::Credential credential;
  mls::Storage storage;
};

// A group of `size` members as its creator and its second member see it.
struct Members {
  mls::Group creator;
  mls::Group second;
};

Members make_group(std::size_t size) {
  Device a, b;
  auto creator =
      *mls::Group::create(suite, Bytes{'b'}, mls::own_leaf_template(a.credential, a.signer.public_key, now), a.signer);
  std::vector<mls::KeyPackage> packages{b.key_package()};
  for (std::size_t i = 2; i < size; ++i) packages.push_back(Device().key_package());
  auto added = *creator.commit(packages, {}, now);
  auto second = *mls::Group::join(std::get<mls::Welcome>(added.welcome->body), added.ratchet_tree, b.signer, b.storage);
  return {std::move(creator), std::move(second)};
}

void BM_GroupAddMember(benchmark::State& state) {
  const auto group = make_group(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto committer = group.creator;
    const auto package = Device().key_package();
    state.ResumeTiming();
    benchmark::DoNotOptimize(committer.commit({package}, {}, now));
  }
}
BENCHMARK(BM_GroupAddMember)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_GroupProcessAddCommit(benchmark::State& state) {
  const auto group = make_group(static_cast<std::size_t>(state.range(0)));
  auto committer = group.creator;
  const auto commit = committer.commit({Device().key_package()}, {}, now)->commit;
  for (auto _ : state) {
    state.PauseTiming();
    auto receiver = group.second;
    state.ResumeTiming();
    auto staged = receiver.process(commit);
    benchmark::DoNotOptimize(receiver.merge(std::get<mls::StagedCommit>(std::move(*staged))));
  }
}
BENCHMARK(BM_GroupProcessAddCommit)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_GroupEncryptDecrypt1KiB(benchmark::State& state) {
  auto group = make_group(2);
  const Bytes message(1024, 0x61);
  for (auto _ : state) {
    auto sealed = group.creator.encrypt(message);
    benchmark::DoNotOptimize(group.second.process(*sealed));
  }
}
BENCHMARK(BM_GroupEncryptDecrypt1KiB);

// The raw calls beneath: one signature and its check, one AEAD seal and open of 1 KiB.
void BM_RawEd25519SignVerify1KiB(benchmark::State& state) {
  const auto signer = *mls::generate_signature_key_pair();
  const Bytes content(1024, 0x61);
  for (auto _ : state) {
    const auto signature = *mls::sign_with_label(signer.private_key, "FramedContentTBS", content);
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

}  // namespace
