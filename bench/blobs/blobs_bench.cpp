// Uploading and downloading a file through the test node on loopback, beside the floor: sealing
// (and opening) the same chunks in memory. The ratio of the two is the price of the node round
// trips, the file reads and writes and the awaits. `max_rss_MiB` is the process's peak resident
// memory so far: a 16 MiB file runs before the 64 MiB one, and the peak must not grow with the
// file, only by what one part (upload) or one range of 8 chunks (download) holds.
//
// The large file is 64 MiB less 1 KiB, so that its sealed size is exactly the node's default
// limit. The node runs as a separate process (tirna-testnode), so its copy of the blob is not
// counted.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "tirna/core/files/delete_blob.hpp"
#include "tirna/core/files/download.hpp"
#include "tirna/core/files/local_copy.hpp"
#include "tirna/core/files/upload.hpp"
#include "tirna/core/requests/conversations.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/finish_connect.hpp"
#include "tirna/crypto/blob.hpp"
#include "tirna/platform/async/runtime.hpp"

extern char** environ;

namespace {

using namespace tirna;
using platform::async::Task;
namespace blob = crypto::blob;

constexpr std::uint64_t kLargeFile = 64 * blob::kChunkSize - 1024;
constexpr std::uint64_t kSmallFile = 16 * blob::kChunkSize - 1024;

template <class T>
T must(common::Result<T> result, std::string_view what) {
  if (!result) throw std::runtime_error(std::string(what) + ": " + result.error().text());
  return std::move(*result);
}

void must(common::Result<void> result, std::string_view what) {
  if (!result) throw std::runtime_error(std::string(what) + ": " + result.error().text());
}

double max_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

common::Bytes chunk_bytes(std::uint64_t size, std::uint64_t index) {
  common::Bytes bytes(std::min(blob::kChunkSize, size - index * blob::kChunkSize));
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((index * 31 + i * 7) >> 3);
  return bytes;
}

// The node program, its client session and the file, made once for every benchmark.
class World {
 public:
  static World& get() {
    static World world;
    return world;
  }

  platform::async::Runtime runtime{2};
  std::filesystem::path folder;
  std::shared_ptr<core::Session> session;
  common::Uuid conversation = common::Uuid::random_v4();

  template <class T>
  T run(Task<T> task) {
    auto wrapped = [](Task<T> inner) -> Task<std::optional<T>> { co_return co_await std::move(inner); };
    return *runtime.block_on(wrapped(std::move(task)));
  }
  void run(Task<void> task) { runtime.block_on(std::move(task)); }

  // A file of `size` bytes, written once.
  std::filesystem::path file(std::uint64_t size) {
    const auto path = folder / ("file-" + std::to_string(size));
    if (std::filesystem::exists(path)) return path;
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t i = 0; i < blob::chunk_count(size); ++i) {
      const auto bytes = chunk_bytes(size, i);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    return path;
  }

  ~World() {
    session.reset();
    ::kill(node_, SIGTERM);
    ::waitpid(node_, nullptr, 0);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

 private:
  World() {
    // The store key goes to a key file beside the database, never into a desktop keyring.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", "/nonexistent/tirna-bench-blobs", 1);
    std::string pattern = (std::filesystem::temp_directory_path() / "tirna-bench-blobs-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder = pattern;
    const std::string address = start_node();
    std::filesystem::create_directories(folder / "profile");
    core::Store store = must(run(core::Store::open(folder / "profile" / core::kStoreFileName)), "store");
    std::array<std::uint8_t, 32> seed{};
    seed.fill(0x33);
    session = must(run(core::finish_connect({.node_address = address,
                                             .profile_folder = folder / "profile",
                                             .username = "bench",
                                             .identity = crypto::Identity::from_seed(seed),
                                             .store = std::move(store),
                                             .invite = std::nullopt,
                                             .secret_entered = true})),
                   "sign-in");
    must(run(core::authed_request(*session,
                                  [this](const core::NodeApi& api, std::string_view token) {
                                    return core::post_conversation(api, token, conversation, {}, true);
                                  })),
         "conversation");
  }

 private:
  // Starts tirna-testnode and reads the address it prints first.
  std::string start_node() {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char program[] = TIRNA_TESTNODE_PROGRAM;
    char with_parent[] = "--exit-with-parent";
    char* argv[] = {program, with_parent, nullptr};
    if (posix_spawn(&node_, program, &actions, nullptr, argv, environ) != 0) throw std::runtime_error("no node");
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    if (line.empty()) throw std::runtime_error("the node printed no address");
    return line;
  }

  pid_t node_ = -1;
};

std::uint64_t size_of(const benchmark::State& state) { return state.range(0) == 16 ? kSmallFile : kLargeFile; }

common::Result<core::FileRef> upload_once(World& world, std::uint64_t size) {
  return world.run(core::upload_blob(*world.session, core::BlobTarget::conversation(world.conversation),
                                     {.path = world.file(size), .name = "file.bin", .mime = "", .thumb = std::nullopt},
                                     std::make_shared<core::TransferProgress>()));
}

void BM_Upload(benchmark::State& state) {
  World& world = World::get();
  const std::uint64_t size = size_of(state);
  world.file(size);
  for (auto _ : state) {
    auto ref = must(upload_once(world, size), "upload");
    state.PauseTiming();
    // Every upload is a new blob; deleted again so the node's quota never runs out.
    must(world.run(core::delete_blob(*world.session, ref.blob_id)), "delete");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["max_rss_MiB"] = max_rss_mib();
}

void BM_Download(benchmark::State& state) {
  World& world = World::get();
  const std::uint64_t size = size_of(state);
  const auto ref = must(upload_once(world, size), "upload");
  for (auto _ : state) {
    auto path = must(world.run(core::fetch_file(*world.session, ref)), "download");
    benchmark::DoNotOptimize(path);
    state.PauseTiming();
    world.run(core::remove_local_copies(*world.session, ref));
    state.ResumeTiming();
  }
  must(world.run(core::delete_blob(*world.session, ref.blob_id)), "delete");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["max_rss_MiB"] = max_rss_mib();
}

// The floor of either direction: the same chunks sealed, or opened, in memory.
void BM_SealSameChunks(benchmark::State& state) {
  World::get();  // so that its peak memory is the baseline the transfers are compared with
  const auto key = *blob::new_key();
  const std::uint64_t chunks = blob::chunk_count(kLargeFile);
  const auto full = chunk_bytes(kLargeFile, 0);
  const auto last = chunk_bytes(kLargeFile, chunks - 1);
  for (auto _ : state) {
    for (std::uint64_t i = 0; i < chunks; ++i) {
      auto sealed = blob::seal_chunk(key, i, i + 1 == chunks, i + 1 == chunks ? last : full);
      benchmark::DoNotOptimize(sealed);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLargeFile));
  state.counters["max_rss_MiB"] = max_rss_mib();
}

void BM_OpenSameChunks(benchmark::State& state) {
  const auto key = *blob::new_key();
  const std::uint64_t chunks = blob::chunk_count(kLargeFile);
  const auto full = *blob::seal_chunk(key, 0, false, chunk_bytes(kLargeFile, 0));
  for (auto _ : state) {
    // Chunk 0 opened in every place: the cipher's work is the same, and the tag checks.
    for (std::uint64_t i = 0; i + 1 < chunks; ++i) {
      auto opened = blob::open_chunk(key, 0, false, full);
      benchmark::DoNotOptimize(opened);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (chunks - 1) * blob::kChunkSize));
}

BENCHMARK(BM_SealSameChunks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Upload)->Arg(16)->Arg(64)->ArgName("MiB")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSameChunks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Download)->Arg(16)->Arg(64)->ArgName("MiB")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
