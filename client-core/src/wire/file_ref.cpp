#include "tirna/core/wire/file_ref.hpp"

namespace tirna::core {

nlohmann::json file_ref_to_value(const FileRef& file) {
  nlohmann::json value = {
      {"kind", file.kind}, {"blob_id", file.blob_id.to_string()}, {"key", file.key},
      {"name", file.name}, {"mime", file.mime},                   {"size", file.size},
  };
  if (file.thumb) value["thumb"] = *file.thumb;
  return value;
}

}  // namespace tirna::core
