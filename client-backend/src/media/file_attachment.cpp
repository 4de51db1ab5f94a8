/*
 * Turns a message's text into a file attachment when it parses as a reference to something other
 * than an image.
 */
#include "tirna/backend/media/file_attachment.hpp"

namespace tirna::backend {

std::optional<FileAttachment> file_ref_of_message(std::string_view text) {
  auto file = core::parse_file_ref(text);
  if (!file || file->is_image()) return std::nullopt;
  // Copied out before `*file` is moved into the result.
  std::string name = file->name;
  std::string mime = file->mime;
  const std::uint64_t size = file->size;
  return FileAttachment{std::move(name), std::move(mime), std::move(*file), size};
}

}  // namespace tirna::backend
