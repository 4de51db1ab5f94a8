/*
 * Reads the kind of a history document and its list of files as two independent steps. Neither
 * reader calls the other or compares the kind, so choosing what to do with it is left to the
 * caller. The FileRef table comes from a shared header and is not repeated here.
 */
#include "tirna/core/wire/history_files.hpp"

#include "file_ref_record.hpp"

namespace tirna::common::json {

using namespace tirna::core;

template <>
struct Record<HistoryKind> {
  static constexpr std::string_view name = "HistoryKind";
  static constexpr auto fields = std::tuple{field("kind", &HistoryKind::kind)};
};

template <>
struct Record<HistoryFile> {
  static constexpr std::string_view name = "HistoryFile";
  static constexpr auto fields = std::tuple{
      field("blob_id", &HistoryFile::blob_id),
      field("copy", &HistoryFile::copy),
  };
};

template <>
struct Record<HistoryFiles> {
  static constexpr std::string_view name = "HistoryFiles";
  // The empty default means a document need not list files.
  static constexpr auto fields = std::tuple{field("files", &HistoryFiles::files, defaults_to_empty)};
};

}  // namespace tirna::common::json

namespace tirna::core {

using common::json::Input;
using common::json::read;

common::Result<HistoryKind> read_history_kind(Input body) { return read<HistoryKind>(body); }
common::Result<HistoryFiles> read_history_files(Input body) { return read<HistoryFiles>(body); }

}  // namespace tirna::core
