#pragma once
// The field table of FileRef, shared by every reader that holds one.

#include "tirna/common/json/record.hpp"
#include "tirna/core/wire/file_ref.hpp"

template <>
struct tirna::common::json::Record<tirna::core::FileRef> {
  using FileRef = tirna::core::FileRef;
  static constexpr std::string_view name = "FileRef";
  static constexpr auto fields = std::tuple{
      field("kind", &FileRef::kind),
      field("blob_id", &FileRef::blob_id),
      field("key", &FileRef::key),
      field("name", &FileRef::name),
      field("mime", &FileRef::mime),
      field("size", &FileRef::size),
      field("thumb", &FileRef::thumb, may_end_array),
  };
};
