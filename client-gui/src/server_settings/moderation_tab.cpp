#include "app/looks.hpp"
#include "server_settings/server_settings_tabs.hpp"
#include "tirna/platform/ui/clock.hpp"
#include "widgets/catalogue_text.hpp"
#include "widgets/labels.hpp"

namespace tirna::gui {
namespace {

namespace ui = platform::ui;
using backend::BackendCommand;

// The reporter's words are shown as theirs; beside them the moderator's own copy of the message,
// when loaded, so a report cannot make a moderator delete a message they never saw.
void render_report(const ServerSettingsTabContext& c, const core::Report& report) {
  const Uuid server = *c.window.server_id;
  ui::label(report_summary(report), looks::small());
  ui::label(message_text("gui-server-report-as-reported", {{"text", report.text}}));
  if (const auto own = own_copy_of_reported(c.state, report))
    ui::label(message_text("gui-server-report-own-copy", {{"text", *own}}), looks::text(ui::Tone::Strong));
  ui::horizontal([&] {
    if (ui::button(i18n::tr("gui-app-render-server-members-panel-26")).clicked)
      c.send(BackendCommand::ResolveReport{true, report.conversation_id, report.message_id, "deleted", server, report.id});
    if (ui::button(i18n::tr("gui-app-render-node-admin-26")).clicked)
      c.send(BackendCommand::ResolveReport{false, {}, 0, "dismissed", server, report.id});
  });
  ui::separator();
}

void render_reports(const ServerSettingsTabContext& c) {
  const auto& reports = c.window.reports;
  ui::label(message_text("gui-app-render-server-members-panel-24", {{"panel", std::to_string(reports.size())}}),
            looks::text(ui::Tone::Strong));
  if (reports.empty()) ui::label(i18n::tr("gui-app-render-node-admin-22"), looks::small());
  for (const auto& report : reports) ui::with_id(std::to_string(report.id), [&] { render_report(c, report); });
  ui::space(8);
}

void render_bans_and_log(const ServerSettingsTabContext& c) {
  const ServerSettingsState& w = c.window;
  ui::label(message_text("gui-app-render-server-members-panel-17", {{"panel", std::to_string(w.bans.size())}}),
            looks::text(ui::Tone::Strong));
  if (w.bans.empty()) ui::label(i18n::tr("gui-app-render-server-members-panel-18"), looks::small());
  for (const auto& ban : w.bans) {
    ui::with_id(ban.user_id.to_string(), [&] {
      ui::horizontal([&] {
        ui::label(ban_line(ban));
        if (ui::button(i18n::tr("gui-app-render-server-members-panel-21")).clicked)
          c.send(BackendCommand::UnbanServerMember{*w.server_id, ban.user_id});
      });
    });
  }
  ui::space(8);
  ui::label(i18n::tr("gui-app-render-server-members-panel-22"), looks::text(ui::Tone::Strong));
  if (w.mod_log.empty()) ui::label(i18n::tr("gui-app-render-server-members-panel-23"), looks::small());
  for (const auto& entry : w.mod_log)
    ui::label(short_local_time(entry.created_at, ui::clock()) + " — " + mod_log_line(entry));
}

}  // namespace

void render_moderation_tab(const ServerSettingsTabContext& c) {
  ui::heading(i18n::tr("gui-server-settings-tab-moderation"));
  ui::space(4);
  if (c.rights.can_handle_reports) render_reports(c);
  if (c.rights.can_kick) render_bans_and_log(c);
}

}  // namespace tirna::gui
