/*
 * Gives the transfer tests their surroundings and reads back what the node was asked. SetUp signs
 * ann in and makes her a conversation, and upload and fetch work with those unless fetch is given
 * another session. Both pass the fake clock on, so a back-off wait ends up in waits_ without any
 * time passing. The readers keep no state of their own: they scan the node's request log again on
 * each call, so they see the requests of the whole test up to that moment.
 */
#include "files_test_support.hpp"

#include <sodium.h>
#include <stdlib.h>

#include <array>
#include <fstream>
#include <stdexcept>

#include "tirna/common/hex.hpp"
#include "tirna/core/requests/conversations.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/finish_connect.hpp"
#include "tirna/core/store/store.hpp"

namespace tirna::core::testing {
namespace {

// Both ends must be written out, because std::stoull throws on an empty string. "bytes=0-1023"
// gives {0, 1023}, which is 1024 bytes since the last position is inclusive.
std::optional<SeenRange> range_of(std::string_view header) {
  if (!header.starts_with("bytes=")) return std::nullopt;
  header.remove_prefix(6);
  const auto dash = header.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  return SeenRange{std::stoull(std::string(header.substr(0, dash))), std::stoull(std::string(header.substr(dash + 1)))};
}

std::string_view path_part(std::string_view target) { return target.substr(0, target.find('?')); }

}  // namespace

// Each byte depends only on its absolute position, so pieces made separately join up exactly:
// pattern_bytes(4, 6) equals the last six bytes of pattern_bytes(0, 10).
common::Bytes pattern_bytes(std::uint64_t offset, std::uint64_t size) {
  common::Bytes bytes(size);
  for (std::uint64_t i = 0; i < size; ++i) {
    const std::uint64_t at = offset + i;
    // The first term repeats every 2 MiB, so the MiB index is mixed in to tell such blocks apart.
    // Positions 0 and 2,097,152 both give 0 in the first term, but the results are 0 and 2.
    // Swapped or repeated blocks therefore show up in a hash.
    bytes[i] = static_cast<std::uint8_t>(((at * 2654435761u) >> 13) ^ (at >> 20));
  }
  return bytes;
}

// A file that cannot be opened gives "missing", which no real digest can equal, so a comparison
// with a known hash fails without an exception.
std::string sha256_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return "missing";
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::array<char, 1 << 16> chunk{};
  while (in) {
    in.read(chunk.data(), chunk.size());
    // The last read comes up short and ends the loop, but gcount() still tells how much arrived. A
    // file of 65,537 bytes is hashed as 65,536 and then 1.
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(chunk.data()),
                              static_cast<unsigned long long>(in.gcount()));
  }
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&state, digest.data());
  return common::to_hex(digest);
}

// The language is fixed because tests compare error texts. ann_ has to be set before
// new_conversation dereferences it.
void TransferTest::SetUp() {
  ASSERT_TRUE(i18n::set_language("en"));
  ann_ = sign_in("ann", "ann", 0x41);
  conversation_ = new_conversation(*ann_);
}

// The seed alone decides the identity, while `profile` only names the folder. Two calls with the
// same username and seed but different profiles give two devices of one user.
std::shared_ptr<Session> TransferTest::sign_in(std::string_view profile, std::string username, std::uint8_t seed) {
  const std::filesystem::path folder = folder_.path() / profile;
  std::filesystem::create_directories(folder);
  Store store = must(run(Store::open(folder / kStoreFileName)), "the store did not open");
  std::array<std::uint8_t, 32> identity_seed{};
  identity_seed.fill(seed);
  return must(run(finish_connect({.node_address = node_.address(),
                                  .profile_folder = folder,
                                  .username = std::move(username),
                                  .identity = crypto::Identity::from_seed(identity_seed),
                                  .store = std::move(store),
                                  .invite = std::nullopt,
                                  .secret_entered = true})),
              "sign-in failed");
}

common::Uuid TransferTest::new_conversation(Session& owner, const std::vector<std::string>& members) {
  const common::Uuid id = common::Uuid::random_v4();
  // Capturing by reference is fine here because run blocks until the request has finished.
  auto made = run(authed_request(owner, [&](const NodeApi& api, std::string_view token) {
    return post_conversation(api, token, id, members, true);
  }));
  if (!made) throw std::runtime_error("no conversation: " + made.error().text());
  return id;
}

std::filesystem::path TransferTest::write_file(std::string_view name, std::uint64_t size) {
  const std::filesystem::path file = folder_.path() / name;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  for (std::uint64_t at = 0; at < size; at += MiB) {
    // The last piece is cut to what remains: a size of MiB + 3 writes 1,048,576 bytes and then 3.
    // A size of 0 leaves an empty file.
    const auto piece = pattern_bytes(at, std::min(MiB, size - at));
    out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
  }
  return file;
}

BlobWait TransferTest::fake_clock() {
  // The captured `this` lives in the closure and not in the coroutine frame, so the BlobWait must
  // outlive the tasks it makes. The wait is recorded before the hook runs, and fractions of a
  // second are cut off.
  return [this](platform::async::Duration wait) -> platform::async::Task<void> {
    waits_.push_back(std::chrono::duration_cast<std::chrono::seconds>(wait).count());
    if (on_wait_) on_wait_();
    co_return;
  };
}

common::Result<FileRef> TransferTest::upload(const std::filesystem::path& file,
                                             std::shared_ptr<TransferProgress> transfer) {
  return run(upload_blob(*ann_, BlobTarget::conversation(conversation_),
                         {.path = file, .name = file.filename().string(), .mime = "application/x-test", .thumb = {}},
                         std::move(transfer), fake_clock()));
}

common::Result<std::filesystem::path> TransferTest::fetch(const FileRef& file, Session* session) {
  return run(fetch_file(session ? *session : *ann_, file, fake_clock()));
}

std::vector<std::uint64_t> TransferTest::part_uploads() const {
  std::vector<std::uint64_t> parts;
  for (const auto& seen : node_.requests()) {
    const auto at = seen.target.find("/parts/");
    // The index starts after the seven characters of "/parts/", and std::stoull stops at the first
    // non-digit. A part sent twice is listed twice.
    if (seen.method == "PUT" && at != std::string::npos) parts.push_back(std::stoull(seen.target.substr(at + 7)));
  }
  return parts;
}

std::vector<SeenRange> TransferTest::ranges_asked(const common::Uuid& blob) const {
  std::vector<SeenRange> ranges;
  const std::string path = "/v1/blobs/" + blob.to_string();
  for (const auto& seen : node_.requests()) {
    // A GET of the whole blob has no Range header, so range_of gets an empty text and the request
    // is left out.
    if (seen.method != "GET" || path_part(seen.target) != path) continue;
    if (auto range = range_of(seen.header("Range").value_or(""))) ranges.push_back(*range);
  }
  return ranges;
}

std::size_t TransferTest::count(std::string_view method, std::string_view path) const {
  std::size_t n = 0;
  for (const auto& seen : node_.requests()) n += seen.method == method && path_part(seen.target) == path ? 1 : 0;
  return n;
}

std::optional<common::Uuid> TransferTest::blob_being_sent() const {
  // The log is held in one local so that rbegin and rend belong to the same list.
  const auto seen = node_.requests();
  for (auto it = seen.rbegin(); it != seen.rend(); ++it) {
    const auto at = it->target.find("/parts/");
    // The id follows the ten characters of "/v1/blobs/" and is 36 characters long.
    if (it->method == "PUT" && at != std::string::npos) return common::Uuid::parse(it->target.substr(10, 36));
  }
  return std::nullopt;
}

}  // namespace tirna::core::testing
