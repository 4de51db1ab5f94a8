// One fuzz input through the strict reader's entry points. Any crash, sanitizer report or broken
// property below is a finding.
//
// Properties: a body that the generic value reader accepts is also well-formed for nlohmann's
// own parser, and the value written back out reads again to an equal value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tirna/common/json/value.hpp"
#include "tirna/core/wire/calls.hpp"
#include "tirna/core/wire/history_export.hpp"
#include "tirna/core/wire/history_files.hpp"
#include "tirna/core/wire/history_transfer.hpp"
#include "tirna/core/wire/members.hpp"
#include "tirna/core/wire/messages.hpp"
#include "tirna/core/wire/payload_markers.hpp"
#include "tirna/core/wire/peer_volumes.hpp"
#include "tirna/core/wire/sign_in.hpp"

namespace {

void require(bool property) {
  if (!property) std::abort();
}

void check_generic_value(tirna::common::ByteView bytes) {
  const auto value = tirna::common::json::json_value_from_slice(bytes);
  if (!value) return;
  require(nlohmann::json::accept(bytes.begin(), bytes.end()));
  const auto again = tirna::common::json::json_value_from_str(value->dump());
  require(again.has_value() && *again == *value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tirna::core;
  const tirna::common::ByteView bytes(data, size);
  check_generic_value(bytes);
  (void)read_node_info(bytes);
  (void)read_raw_messages(bytes);
  (void)read_claimed_key_packages(bytes);
  (void)read_display_names(bytes);
  (void)read_media_token(bytes);
  (void)read_peer_volumes(bytes);
  (void)peer_volumes_for_update(tirna::common::json::Input(bytes));
  (void)read_history_files(bytes);
  (void)read_raw_history(bytes);
  (void)read_web_history(bytes);
  (void)read_saved_history_request(bytes);
  (void)read_delete_marker(bytes);
  return 0;
}
