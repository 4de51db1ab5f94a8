/*
 * Reads the moderation log and the list of reports, each a JSON array, into vectors of structs.
 * The element type selects the field table, and entries are returned without filtering or sorting
 * by the functions here. A failed read comes back in the Result, which is distinct from a
 * successful empty list.
 */
#include "tirna/core/wire/moderation.hpp"

#include "tirna/common/json/record.hpp"

namespace tirna::common::json {

using namespace tirna::core;

template <>
struct Record<ModLogEntry> {
  static constexpr std::string_view name = "ModLogEntry";
  static constexpr auto fields = std::tuple{
      field("actor_username", &ModLogEntry::actor_username),
      field("action", &ModLogEntry::action),
      field("target_username", &ModLogEntry::target_username),
      field("detail", &ModLogEntry::detail),
      field("created_at", &ModLogEntry::created_at),
  };
};

template <>
struct Record<Report> {
  static constexpr std::string_view name = "Report";
  // message_id and author_id identify the message and its author, while the text is carried in the
  // report itself, so showing it needs no lookup here.
  static constexpr auto fields = std::tuple{
      field("id", &Report::id),
      field("conversation_id", &Report::conversation_id),
      field("channel_name", &Report::channel_name),
      field("message_id", &Report::message_id),
      field("reporter_username", &Report::reporter_username),
      field("author_id", &Report::author_id),
      field("author_username", &Report::author_username),
      field("text", &Report::text),
      field("reason", &Report::reason),
      field("created_at", &Report::created_at),
  };
};

}  // namespace tirna::common::json

namespace tirna::core {

using common::json::Input;
using common::json::read;

common::Result<std::vector<ModLogEntry>> read_mod_log(Input body) { return read<std::vector<ModLogEntry>>(body); }
common::Result<std::vector<Report>> read_reports(Input body) { return read<std::vector<Report>>(body); }

}  // namespace tirna::core
