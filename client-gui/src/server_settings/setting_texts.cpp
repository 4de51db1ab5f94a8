/*
 * Builds the lines of text that the tabs show for invites, reports and bans. The functions read
 * one record each, fill a translated message and send nothing. Optional fields are settled here
 * with a substitute or another message, so callers always get a complete string;
 * own_copy_of_reported is the exception and returns nothing when no copy is loaded.
 */
#include <algorithm>

#include "people/deleted_account.hpp"
#include "server_settings/server_settings_tabs.hpp"
#include "text/format_int.hpp"
#include "tirna/platform/ui/clock.hpp"
#include "widgets/catalogue_text.hpp"
#include "widgets/labels.hpp"

namespace tirna::gui {
namespace {

std::string local_time(std::string_view text) { return short_local_time(text, platform::ui::clock()); }

}  // namespace

std::string invite_summary(const core::ServerInviteInfo& invite) {
  const std::string id = invite.invite_id.to_string();
  // A limit selects the message with two numbers, such as 3 uses of 10; without one, just the uses
  // so far are given.
  const std::string uses =
      invite.max_uses ? message_text("gui-app-render-server-members-panel-12",
                                     {{"use_count", format_int(invite.use_count)}, {"max", format_int(*invite.max_uses)}})
                      : message_text("gui-app-render-server-members-panel-13", {{"use_count", format_int(invite.use_count)}});
  // A UUID's text is far longer than six characters, so the subtraction cannot wrap. An id ending
  // in 426614174000 is shown by 174000.
  return message_text("gui-app-render-server-members-panel-14", {{"id", id.substr(id.size() - 6)},
                                                                 {"created_by_username", invite.created_by_username},
                                                                 {"uses", uses}});
}

std::string invite_tooltip(const core::ServerInviteInfo& invite) {
  return message_text("gui-app-render-server-members-panel-15",
                      {{"id", invite.invite_id.to_string()}, {"short_date_time", local_time(invite.created_at)}});
}

std::string report_summary(const core::Report& report) {
  return message_text("gui-app-render-server-members-panel-25",
                      {{"short_date_time", local_time(report.created_at)},
                       {"r", report.reporter_username.value_or("?")},
                       {"r2", report.author_username.value_or(std::string(kDeletedAccount))},
                       {"r3", report.channel_name.value_or("?")},
                       {"r4", report.reason ? " · «" + *report.reason + "»" : std::string()}});
}

std::string ban_line(const core::ServerBan& ban) {
  const std::string term =
      ban.expires_at
          ? message_text("gui-app-render-server-members-panel-19", {{"short_date_time", local_time(*ban.expires_at)}})
          : message_text("gui-app-render-server-members-panel-20");
  return ban.username + " — " + term;
}

std::string ban_duration_text(const std::optional<std::uint64_t>& seconds) {
  for (const auto& [value, text] : ban_duration_choices())
    if (value == seconds) return text;
  return "?";
}

// Looks in the conversation's loaded messages only and requests nothing. A conversation that is
// not loaded and a message not found in it give the same empty result.
std::optional<std::string> own_copy_of_reported(const UiState& state, const core::Report& report) {
  const auto loaded = state.messages.find(report.conversation_id);
  if (loaded == state.messages.end()) return std::nullopt;
  const auto entry = std::ranges::find(loaded->second, report.message_id, &backend::DisplayEntry::message_id);
  if (entry == loaded->second.end()) return std::nullopt;
  std::string_view text = entry->text;
  // The marker is cut from the viewer's own messages only; another person's text that happens to
  // begin with the same characters stays whole.
  if (entry->own && text.starts_with(backend::kOwnMarker)) text.remove_prefix(backend::kOwnMarker.size());
  // The view points into the state's message, so a copy is returned that outlives changes there.
  return std::string(text);
}

}  // namespace tirna::gui
