#pragma once
// A message's file that is shown as a file, not as a picture.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tirna/core/wire/file_ref.hpp"

namespace tirna::backend {

struct FileAttachment {
  std::string name;
  std::string mime;
  core::FileRef file_ref;
  std::uint64_t size = 0;
};

// The attachment of a "tirna.file.v2" message whose type does not begin with "image/"; none for
// pictures and for every other text.
std::optional<FileAttachment> file_ref_of_message(std::string_view text);

}  // namespace tirna::backend
