#pragma once
// The file reference of a "tirna.file.v2" payload, and its JSON value for the raw history export.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tirna/common/uuid.hpp"

namespace tirna::core {

struct FileRef {
  std::string kind;  // not compared with the payload kind by readers
  common::Uuid blob_id;
  std::string key;  // standard base64 of the 32-byte file key
  std::string name;
  std::string mime;
  std::uint64_t size = 0;
  std::optional<std::string> thumb;  // standard base64 of the thumbnail
};

// An object with kind, blob_id (hyphenated lower case), key, name, mime and size, and thumb only
// when there is one.
nlohmann::json file_ref_to_value(const FileRef& file);

}  // namespace tirna::core
