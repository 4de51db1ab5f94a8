/*
 * Draws the administrator's panel from the snapshot in UiState and turns clicks into commands
 * through the given sender. The drawing code never edits the snapshot, so a changed mode or
 * account shows only once a newer snapshot is in place. Disabling a report's author takes two
 * steps: the click sends the disable and stores a pending entry, and settle_author_disable later
 * resolves the report if a snapshot confirms it. The label builders tolerate missing or mistyped
 * fields, since the values come straight from the node's JSON.
 */
#include "admin/node_admin.hpp"

#include <cstdio>
#include <vector>

#include "admin/admin_requests.hpp"
#include "app/looks.hpp"
#include "people/deleted_account.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/text_field.hpp"
#include "tirna/platform/ui/widgets.hpp"
#include "widgets/catalogue_text.hpp"

namespace tirna::gui {
namespace {

namespace ui = platform::ui;
using nlohmann::json;

constexpr ui::Color kWarning = ui::rgb(0xE66E6E);

// Returns a reference into the object, or to a shared static null when the key is missing or the
// value is no object. Callers can therefore test the type without a separate presence check, but
// must keep the object alive while they use the result.
const json& member(const json& object, std::string_view key) {
  static const json null;
  if (!object.is_object()) return null;
  const auto found = object.find(key);
  return found == object.end() ? null : *found;
}

// The value is printed as JSON, so a count of 12 gives "12", a missing key gives "null" and a
// string would keep its quotes.
std::string json_form(const json& object, std::string_view key) { return member(object, key).dump(); }

// Bytes as MB (or GB) with one decimal; not a number counts as 0.
std::string in_units(const json& value, double unit) {
  char text[64];
  // 1572864 bytes divided by kMb prints "1.5". snprintf cuts an extremely large value to fit the
  // buffer instead of overrunning it.
  std::snprintf(text, sizeof text, "%.1f", value.is_number() ? value.get<double>() / unit : 0.0);
  return text;
}
constexpr double kMb = 1024.0 * 1024.0;
constexpr double kGb = 1024.0 * 1024.0 * 1024.0;

// Any value other than null counts as disabled, whatever its type; a missing key reads as null and
// so as enabled.
bool is_disabled(const json& user) {
  const json& at = member(user, "disabled_at");
  return !at.is_null();
}

bool is_admin(const json& user) {
  const json& flag = member(user, "is_admin");
  // The type is tested first because get<bool> throws on a value that is not a boolean.
  return flag.is_boolean() && flag.get<bool>();
}

void render_registration(const json& settings, const CommandSender& send) {
  // A missing or non-text mode is shown as "open".
  const std::string current = json_text(settings, "registration_mode").value_or("open");
  ui::horizontal([&] {
    ui::label(i18n::tr("gui-app-render-node-admin-8"));
    static constexpr std::pair<std::string_view, std::string_view> kModes[] = {
        {"open", "gui-app-render-node-admin-9"},
        {"invite", "gui-app-render-node-admin-10"},
        {"closed", "gui-app-render-node-admin-11"}};
    for (const auto& [mode, text] : kModes) {
      // Clicking the mode already in force sends nothing. The highlight follows the snapshot, not
      // the click.
      if (ui::selectable(i18n::tr(text), current == mode).clicked && current != mode)
        send(registration_mode_request(mode));
    }
  });
}

void render_invite(const std::optional<std::string>& link, const CommandSender& send) {
  ui::horizontal([&] {
    const auto create = ui::button(i18n::tr("gui-app-render-node-admin-12"));
    ui::hover_text(create, i18n::tr("gui-app-render-node-admin-13"));
    if (create.clicked) send(create_node_invite_request());
    // Leaves only this row's lambda; without a link the create button stands alone.
    if (!link) return;
    std::string shown = *link;  // a copy: typing into the field keeps nothing
    ui::TextFieldOptions field;
    field.width = 220;
    ui::text_field("node_invite_link", shown, field);
    // Copies the stored link, not the field's text, so edits made in the field do not reach the
    // clipboard.
    if (ui::button(i18n::tr("gui-app-render-node-admin-14")).clicked) ui::set_clipboard_text(*link);
  });
}

void render_user_row(const json& user, const CommandSender& send) {
  ui::horizontal([&] {
    ui::label(node_user_label(user));
    // Administrators are listed without a button, so the panel offers no way to disable one.
    if (is_admin(user)) return;
    const auto id = json_text(user, "id");
    if (!id) return;  // no id to name it by
    const bool disabled = is_disabled(user);
    // The current state picks both the caption and the request: a disabled account passes true and
    // is enabled, an active one passes false and is disabled.
    if (ui::button(i18n::tr(disabled ? "gui-app-render-node-admin-19" : "gui-app-render-node-admin-20")).clicked)
      send(account_request(*id, disabled));
  });
}

void render_report(UiState& state, const json& report, const CommandSender& send) {
  ui::label(node_report_label(report));
  const std::int64_t id = node_report_id(report);
  ui::horizontal([&] {
    const auto author = json_text(report, "author_id");
    // A report without an author name is labelled as from a deleted account, so it gets no disable
    // button even if an id is present.
    if (author && json_text(report, "author_username") &&
        ui::button(i18n::tr("gui-app-render-node-admin-25")).clicked) {
      send(account_request(*author, false));
      // The report stays open until a snapshot shows the account disabled. There is room for one
      // pending entry, so a click on another report replaces it.
      state.pending_author_disable = PendingAuthorDisable{*author, id};
    }
    if (ui::button(i18n::tr("gui-app-render-node-admin-26")).clicked)
      send(resolve_node_report_request(id, "dismissed"));
  });
}

void render_contents(UiState& state, const NodeAdminSnapshot& snapshot, const CommandSender& send) {
  ui::label(node_stats_line(snapshot.stats), looks::small());
  if (const auto health = node_health_line(snapshot.health)) {
    ui::label(*health, looks::small());
    const json& warnings = member(snapshot.health, "warnings");
    if (warnings.is_array()) {
      const ui::TextLook red = looks::colored(kWarning);
      for (const json& warning : warnings)
        if (warning.is_string()) ui::label("⚠ " + warning.get<std::string>(), red);
    }
  }
  ui::space(4);
  render_registration(snapshot.settings, send);
  render_invite(state.node_invite_link, send);
  // The type is checked before size, because a JSON null has size 0 but a single number or string
  // has size 1.
  if (snapshot.invites.is_array() && !snapshot.invites.empty())
    ui::label(message_text("gui-app-render-node-admin-15", {{"invites", snapshot.invites.size()}}), looks::small());
  ui::space(4);
  ui::label(i18n::tr("gui-app-render-node-admin-16"), looks::text(ui::Tone::Strong));
  const float rows = snapshot.users.is_array() ? float(snapshot.users.size()) : 0;
  const float row_height = ui::style().text_size(ui::TextStyle::Body) + 5;  // a label or a button
  // The height follows the row count, but is at least one row and at most 160. With a body size of
  // 14 a row is 19: three rows take 57, ten would take 190 and are cut to 160, and an empty list
  // still takes 19.
  ui::scroll_area("node_admin_users", {0, std::min(160.0f, std::max(row_height, rows * row_height))}, [&] {
    if (!snapshot.users.is_array()) return;
    std::size_t index = 0;
    // The rows repeat the same button captions, so each is drawn under its index as an id to keep
    // its widgets distinct. The reports below do the same.
    for (const json& user : snapshot.users)
      ui::with_id(std::to_string(index++), [&] { render_user_row(user, send); });
  });
  ui::space(4);
  ui::label(i18n::tr("gui-app-render-node-admin-21"), looks::text(ui::Tone::Strong));
  if (!snapshot.reports.is_array() || snapshot.reports.empty()) {
    ui::label(i18n::tr("gui-app-render-node-admin-22"), looks::small());
  } else {
    std::size_t index = 0;
    for (const json& report : snapshot.reports)
      ui::with_id(std::to_string(index++), [&] { render_report(state, report, send); });
  }
  if (ui::button(i18n::tr("gui-app-render-node-admin-27")).clicked) send(backend::BackendCommand::ProbeNodeAdmin{});
}

}  // namespace

// With null statistics the line is still built: each count reads "null" and each size "0.0".
std::string node_stats_line(const json& stats) {
  return message_text("gui-app-render-node-admin-2",
                 {{"s", json_form(stats, "users")},
                  {"s2", json_form(stats, "active_users_7d")},
                  {"s3", json_form(stats, "servers")},
                  {"s4", json_form(stats, "conversations")},
                  {"s5", json_form(stats, "messages")},
                  {"mb", in_units(member(stats, "database_bytes"), kMb)},
                  {"s6", json_form(stats, "blobs")},
                  {"mb2", in_units(member(stats, "blob_bytes"), kMb)},
                  {"mb3", in_units(member(stats, "media_bytes"), kMb)}});
}

std::optional<std::string> node_health_line(const json& health) {
  // An answer that could not be parsed also arrives as null, so it hides the health line and the
  // warnings drawn beneath it.
  if (health.is_null()) return std::nullopt;
  std::string line = message_text("gui-app-render-node-admin-3", {{"h", json_form(health, "database_ms")}});
  const json& free = member(health, "disk_free_bytes");
  const json& total = member(health, "disk_total_bytes");
  // The disk part appears only when both figures are numbers, so a missing one is never shown as
  // 0.0 GB.
  if (free.is_number() && total.is_number())
    line += message_text("gui-app-render-node-admin-4", {{"free", in_units(free, kGb)}, {"total", in_units(total, kGb)}});
  const auto turn = json_text(health, "turn");
  // An absent status equals neither literal, so it shares the last text with any unknown status.
  line += message_text(turn == "ok"            ? "gui-app-render-node-admin-5"
                  : turn == "unreachable" ? "gui-app-render-node-admin-6"
                                          : "gui-app-render-node-admin-7");
  return line;
}

std::string node_user_label(const json& user) {
  std::string label = json_text(user, "username").value_or("?");
  if (is_admin(user)) label += message_text("gui-app-render-node-admin-17");
  if (is_disabled(user)) label += message_text("gui-app-render-node-admin-18");
  return label;
}

std::string node_report_label(const json& report) {
  const auto reason = json_text(report, "reason");
  return message_text("gui-app-render-node-admin-23",
                 {{"id", std::to_string(node_report_id(report))},
                  {"r", json_text(report, "reporter_username").value_or("?")},
                  {"author", json_text(report, "author_username").value_or(std::string(kDeletedAccount))},
                  {"r2", json_text(report, "text").value_or("")},
                  {"r3", reason ? " (" + *reason + ")" : std::string()}});
}

void render_node_admin(UiState& state, const CommandSender& send) {
  if (!state.node_admin) return;
  ui::collapsing("node_admin", i18n::tr("gui-app-render-node-admin-1"),
                 [&] { render_contents(state, *state.node_admin, send); });
  ui::separator();
}

void settle_author_disable(UiState& state, const CommandSender& send) {
  // Taking the entry out first means every return below leaves nothing waiting; a later snapshot
  // cannot resolve this report.
  const auto pending = std::exchange(state.pending_author_disable, std::nullopt);
  if (!pending || !state.node_admin || !state.node_admin->users.is_array()) return;
  for (const json& user : state.node_admin->users) {
    // Both conditions must hold in this snapshot. If the account is missing or still active, the
    // loop ends without a request and the report stays open.
    if (json_text(user, "id") == pending->author_id && is_disabled(user)) {
      send(resolve_node_report_request(pending->report_id, "actioned"));
      return;
    }
  }
}

}  // namespace tirna::gui
