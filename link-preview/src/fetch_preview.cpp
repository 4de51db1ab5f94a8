#include <sodium.h>

#include "media_type.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/common/unicode_text.hpp"
#include "tirna/link_preview/extract.hpp"
#include "tirna/link_preview/fetch.hpp"

namespace tirna::link_preview {
namespace {

std::string base64(common::ByteView bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

// The card's picture, or none when it cannot be fetched or recognised: the card stands without.
platform::async::Task<std::optional<PreviewImage>> fetch_picture(std::string address, bool allow_local) {
  auto picture = co_await get_limited(std::move(address), kPictureLimit, allow_local, Resource::picture);
  if (!picture) co_return std::nullopt;
  const auto mime = sniff_picture(picture->body);
  if (!mime) co_return std::nullopt;
  co_return PreviewImage{std::string(*mime), base64(picture->body)};
}

}  // namespace

platform::async::Task<common::Result<Preview>> fetch_preview(std::string link, bool allow_local) {
  auto page = co_await get_limited(link, kPageLimit, allow_local, Resource::page);
  if (!page) co_return common::fail(std::move(page.error()));
  // Read as UTF-8 whatever charset the page declares; ill-formed bytes become U+FFFD.
  auto meta = extract_preview(common::valid_utf8(common::as_text(page->body)), page->address.serialize());
  if (!meta) co_return common::fail(common::message_error("common-fetch-fetch-preview-1"));
  Preview preview{std::move(link), std::move(meta->title), std::move(meta->description), std::move(meta->site), {}};
  if (meta->image_url) preview.image = co_await fetch_picture(std::move(*meta->image_url), allow_local);
  co_return preview;
}

}  // namespace tirna::link_preview
