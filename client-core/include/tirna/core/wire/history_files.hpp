#pragma once
// The kind and the file list of a history export. Each reader takes only its own key of the
// export's object and skips the rest.

#include <string>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/common/json/input.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/wire/file_ref.hpp"

namespace tirna::core {

// "tirna.history.raw.v1" or "tirna.history.v1"; any text is read.
struct HistoryKind {
  std::string kind;
};

// One file of the export: the blob id that the exported messages name, and the copy uploaded
// for the receiving device.
struct HistoryFile {
  common::Uuid blob_id;
  FileRef copy;
};

struct HistoryFiles {
  std::vector<HistoryFile> files;  // empty when absent
};

common::Result<HistoryKind> read_history_kind(common::json::Input body);
// A list that fails to read is an error for the import to report, not an empty list.
common::Result<HistoryFiles> read_history_files(common::json::Input body);

}  // namespace tirna::core
