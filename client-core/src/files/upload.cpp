#include "tirna/core/files/upload.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>

#include "file_io.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/files/blob_error.hpp"
#include "tirna/core/files/delete_blob.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/crypto/blob.hpp"
#include "tirna/platform/async/offload.hpp"

namespace tirna::core {

using platform::async::Task;
namespace blob = crypto::blob;

namespace {

// A refusal of the creation for size or quota as the blob error the user understands.
common::Error creation_failure(common::Error failure, std::uint64_t size) {
  const HttpError* refusal = http_error_of(failure);
  if (refusal == nullptr) return failure;
  if (refusal->body().find("file_too_large") != std::string::npos) {
    return BlobError::too_large(too_large_megabytes(*refusal, size)).to_error();
  }
  if (refusal->body().find("blob_quota") != std::string::npos) return BlobError::quota().to_error();
  return failure;
}

// One upload's parts, sent strictly in order.
class PartSender {
 public:
  PartSender(Session& session, const common::Uuid& blob_id, const common::SecretBytes& key, std::uint64_t size,
             TransferProgress& transfer, BlobWait wait)
      : session_(session),
        blob_id_(blob_id),
        key_(key),
        size_(size),
        parts_(blob::chunk_count(size)),
        transfer_(transfer),
        retry_(std::move(wait)) {}

  Task<common::Result<void>> send_all(const std::filesystem::path& path) {
    TIRNA_CO_TRY(auto file,
                 co_await platform::async::offload_blocking([&] { return file_io::open_for_reading(path); }));
    common::Bytes buffer(blob::kChunkSize);
    std::uint64_t next = 0;
    while (next < parts_) {
      if (transfer_is_cancelled(transfer_)) co_return common::fail(BlobError::cancelled().to_error());
      const std::uint64_t offset = next * blob::kChunkSize;
      const std::uint64_t length = std::min(size_ - offset, blob::kChunkSize);
      if (!current_ || current_->index != next) {
        // Off the runtime's threads.
        TIRNA_CO_TRY(auto sealed, co_await platform::async::offload_blocking([&]() -> common::Result<common::Bytes> {
                       const std::span<std::uint8_t> plain = std::span(buffer).first(length);
                       TIRNA_CHECK(file_io::read_exact_at(file, offset, plain));
                       return blob::seal_chunk(key_, next, next + 1 == parts_, plain);
                     }));
        TIRNA_CO_CHECK(remember_tag(next, sealed));
        current_ = SealedPart{next, std::move(sealed)};
      }

      auto put = co_await authed_request(session_, [&](const NodeApi& api, std::string_view token) {
        return put_blob_part(api, token, blob_id_, next, current_->bytes);
      });
      if (put) {
        ++next;
        retry_.succeeded();
        transfer_set_done(transfer_, std::min(size_, offset + length));
        continue;
      }
      if (!co_await retry_.again_after(put.error())) co_return std::unexpected(std::move(put).error());
      // The node's own count says where to go on; when it cannot be had, the same part again.
      auto held = co_await request_task(session_, [this](const NodeApi& api, std::string_view token) {
        return blob_status(api, token, blob_id_);
      });
      if (held) next = std::min(parts_, *held);
    }
    co_return common::Result<void>{};
  }

 private:
  using Tag = std::array<std::uint8_t, blob::kTagSize>;

  // A part is sealed once and its bytes resent as they are while it is retried. One sealed again
  // (after the node's count went back) must come out as before: the nonce comes from the part's
  // index, so a second, different ciphertext under it would give away both plaintexts.
  common::Result<void> remember_tag(std::uint64_t index, common::ByteView sealed) {
    Tag tag{};
    const common::ByteView last = sealed.last(tag.size());
    std::copy(last.begin(), last.end(), tag.begin());
    const auto [known, added] = tags_.try_emplace(index, tag);
    if (!added && known->second != tag) return common::fail("the file changed while it was being sent");
    return {};
  }

  struct SealedPart {
    std::uint64_t index;
    common::Bytes bytes;
  };

  Session& session_;
  const common::Uuid blob_id_;
  const common::SecretBytes& key_;
  const std::uint64_t size_;
  const std::uint64_t parts_;
  TransferProgress& transfer_;
  BlobRetry retry_;
  std::optional<SealedPart> current_;
  std::map<std::uint64_t, Tag> tags_;
};

// Sends the parts and completes the blob; deletes it when either fails, so no half-sent blob
// counts against the user's quota.
Task<common::Result<void>> fill_blob(Session& session, common::Uuid blob_id, const common::SecretBytes& key,
                                     std::uint64_t size, const std::filesystem::path& path, TransferProgress& transfer,
                                     BlobWait wait) {
  PartSender parts(session, blob_id, key, size, transfer, std::move(wait));
  auto sent = co_await parts.send_all(path);
  if (sent) {
    sent = co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
      return complete_blob(api, token, blob_id);
    });
  }
  if (!sent) (void)co_await delete_blob(session, blob_id);
  co_return sent;
}

}  // namespace

Task<common::Result<FileRef>> upload_blob(Session& session, BlobTarget target, UploadSource source,
                                          std::shared_ptr<TransferProgress> transfer, BlobWait wait) {
  TIRNA_CO_TRY(auto size, co_await platform::async::offload_blocking([&] { return file_io::file_size(source.path); }));
  transfer_set_total(*transfer, size);
  TIRNA_CO_TRY(auto key, blob::new_key());

  auto blob_id = co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
    return create_blob(api, token, session.device_id(), target, size);
  });
  if (!blob_id) co_return std::unexpected(creation_failure(std::move(blob_id).error(), size));

  TIRNA_CO_CHECK(co_await fill_blob(session, *blob_id, key, size, source.path, *transfer, std::move(wait)));
  co_return new_file_ref(*blob_id, key, std::move(source.name), std::move(source.mime), size,
                         source.thumb ? std::optional<common::ByteView>(*source.thumb) : std::nullopt);
}

}  // namespace tirna::core
