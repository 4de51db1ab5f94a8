/*
 * Parses each administration answer on its own, so one unreadable text leaves the other five
 * usable.
 */
#include "admin/node_admin_snapshot.hpp"

namespace tirna::gui {
namespace {

nlohmann::json read_answer(const std::string& text) {
  // With exceptions off, a failed parse returns a discarded value, which is replaced by null
  // below.
  auto value = nlohmann::json::parse(text, nullptr, false);
  return value.is_discarded() ? nlohmann::json() : value;
}

}  // namespace

NodeAdminSnapshot read_node_admin(const backend::NodeAdminData& data) {
  return {read_answer(data.stats), read_answer(data.health),  read_answer(data.settings),
          read_answer(data.invites), read_answer(data.users), read_answer(data.reports)};
}

}  // namespace tirna::gui
