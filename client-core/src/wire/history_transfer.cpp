/*
 * Reads history transfer requests, the id returned for one, and a request saved earlier. The first
 * two arrive as bodies and the last as stored text, but all take the same path through a field
 * table and the shared reader. Values come back as read: no signature is verified and no key is
 * decoded in these functions.
 */
#include "tirna/core/wire/history_transfer.hpp"

#include "tirna/common/json/record.hpp"

namespace tirna::common::json {

using namespace tirna::core;

template <>
struct Record<HistoryTransferRaw> {
  static constexpr std::string_view name = "Raw";
  static constexpr auto fields = std::tuple{
      field("id", &HistoryTransferRaw::id),
      field("device_id", &HistoryTransferRaw::device_id),
      field("device_name", &HistoryTransferRaw::device_name),
      field("hpke_pubkey", &HistoryTransferRaw::hpke_pubkey),
      field("signature", &HistoryTransferRaw::signature),
  };
};

template <>
struct Record<HistoryTransferIdResp> {
  static constexpr std::string_view name = "Resp";
  static constexpr auto fields = std::tuple{field("id", &HistoryTransferIdResp::id)};
};

template <>
struct Record<SavedHistoryRequest> {
  static constexpr std::string_view name = "Saved";
  // The JSON key "private" maps to private_key because private is a C++ keyword and cannot name a
  // member. Changing the quoted key would break requests already stored.
  static constexpr auto fields = std::tuple{
      field("id", &SavedHistoryRequest::id),
      field("private", &SavedHistoryRequest::private_key),
      field("code", &SavedHistoryRequest::code),
  };
};

}  // namespace tirna::common::json

namespace tirna::core {

using common::json::Input;
using common::json::read;

common::Result<std::vector<HistoryTransferRaw>> read_history_transfers(Input body) {
  return read<std::vector<HistoryTransferRaw>>(body);
}
common::Result<HistoryTransferIdResp> read_history_transfer_id(Input body) { return read<HistoryTransferIdResp>(body); }
common::Result<SavedHistoryRequest> read_saved_history_request(Input stored) { return read<SavedHistoryRequest>(stored); }

}  // namespace tirna::core
