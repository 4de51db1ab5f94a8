/*
 * Turns a picture file into a prepared photo or a thumbnail by reading it whole, decoding it under
 * one shared set of limits and passing on the image. A failed read or decode comes back as an
 * error for the photo, but as no thumbnail for the other.
 */
#include "tirna/backend/media/picture_file.hpp"

#include <utility>

#include "tirna/backend/media/decode_image.hpp"
#include "tirna/backend/media/read_file.hpp"

namespace tirna::backend {

common::Result<PreparedPhoto> prepare_photo_file(const std::filesystem::path& file) {
  auto bytes = read_whole_file(file);
  if (!bytes) return common::fail(std::move(bytes).error());
  auto image = read_image(*bytes, kChosenFileLimits);
  if (!image) return common::fail(std::move(image).error());
  return prepare_photo(*image);
}

std::optional<common::Bytes> file_thumbnail(const std::filesystem::path& file, std::string_view mime) {
  // Checked before the file is opened, so another type costs no disk read.
  if (mime.size() < 6 || !mime.starts_with("image/")) return std::nullopt;
  auto bytes = read_whole_file(file);
  if (!bytes) return std::nullopt;
  auto image = read_image(*bytes, kChosenFileLimits);
  if (!image) return std::nullopt;
  return make_thumbnail(*image);
}

}  // namespace tirna::backend
