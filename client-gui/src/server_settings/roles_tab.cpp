/*
 * Lists the server's roles, each in its own frame with its rights spelled out, and below them a
 * form for a new role if the viewer may manage roles. The form's name, rank and permission bits
 * are kept in the window record between frames. Creating sends them as one command and empties the
 * form; the list itself comes from c.window.roles and is not touched here.
 */
#include <array>
#include <utility>

#include "app/looks.hpp"
#include "rail/server_permissions.hpp"
#include "server_settings/server_settings_tabs.hpp"
#include "tirna/common/unicode_text.hpp"
#include "tirna/platform/ui/text_field.hpp"
#include "widgets/catalogue_text.hpp"

namespace tirna::gui {
namespace {

namespace ui = platform::ui;
using backend::BackendCommand;

// One checkbox of the form: the bit it stands for in the permission mask, and two catalogue keys
// that are translated when drawn.
struct RightRow {
  std::uint32_t bit;
  std::string_view short_text;
  std::string_view description;
};
// Each value is a separate power of two, so ticks combine by OR: the first and third rows together
// give 1 | 4 = 5.
constexpr std::array<RightRow, 6> kRights{{
    {1, "gui-app-format-server-permissions-1", "gui-server-settings-perm-invite"},
    {2, "gui-app-format-server-permissions-2", "gui-server-settings-perm-kick"},
    {4, "gui-app-format-server-permissions-3", "gui-server-settings-perm-channels"},
    {8, "gui-app-format-server-permissions-4", "gui-server-settings-perm-roles"},
    {16, "gui-app-format-server-permissions-5", "gui-server-settings-perm-messages"},
    {32, "gui-app-format-server-permissions-6", "gui-app-render-server-members-panel-39"},
}};

void render_role(const ServerSettingsTabContext& c, const core::ServerRoleInfo& role) {
  const ui::WidgetVisuals& quiet = ui::style().noninteractive;
  ui::FrameLook group = looks::box(std::nullopt, 6, quiet.rounding, ui::available_size().x);
  group.stroke = quiet.bg_stroke;
  ui::frame("role-frame", group, [&] {
    ui::horizontal([&] {
      const std::string title = message_text(
          "gui-app-render-server-members-panel-35",
          {{"name", role.name},
           {"rank", std::to_string(role.rank)},
           {"default_mark", role.is_default ? message_text("gui-app-render-server-members-panel-34") : std::string()}});
      ui::label(title, looks::text(ui::Tone::Strong));
      // Ends the title row only; the line of permissions under it is drawn for every role.
      if (!may_delete_role(c.rights, role)) return;
      ui::ButtonLook small;
      small.text = looks::small();
      if (ui::button(i18n::tr("gui-app-render-members-panel-5"), small).clicked)
        c.send(BackendCommand::DeleteServerRole{*c.window.server_id, role.id});
    });
    ui::label(format_server_permissions(static_cast<std::uint32_t>(role.permissions)), looks::text(ui::Tone::Weak));
  });
}

void render_new_role_form(const ServerSettingsTabContext& c) {
  ServerSettingsState& w = c.window;
  ui::space(10);
  ui::label(i18n::tr("gui-app-render-server-members-panel-36"), looks::text(ui::Tone::Strong));
  ui::horizontal([&] {
    ui::vertical(80, [&] {
      ui::label(i18n::tr("gui-server-settings-role-name"));
      ui::space(6);
      ui::label(i18n::tr("gui-server-settings-role-rank"));
    });
    ui::space(10);
    ui::vertical(std::max(220.0f, ui::available_size().x - 100), [&] {
      ui::TextFieldOptions field;
      field.width = 220;
      field.hint = i18n::tr("gui-app-render-server-members-panel-37");
      ui::text_field("new-role-name/" + w.server_id->to_string(), w.new_role_name, field);
      // The style's own vertical spacing is taken off the wanted 6, so a spacing of 4 leaves 2 to
      // add here.
      ui::space(6 - ui::style().item_spacing.y);
      ui::horizontal([&] {
        // The ceiling can be negative: a viewer of rank 0 gets -1, and the max turns that into the
        // range 0 to 0 instead of an upper end below the lower. Rank 5 gives 0 to 4.
        ui::drag_int("new-role-rank", w.new_role_rank, 0, std::max(0, new_role_rank_ceiling(c.rights)));
        ui::label(i18n::tr("gui-server-settings-role-rank-hint"), looks::small());
      });
    });
  }, 10);
  ui::space(4);
  ui::label(i18n::tr("gui-server-settings-role-permissions"));
  for (const RightRow& right : kRights) {
    ui::horizontal([&] {
      bool ticked = (w.new_role_permissions & right.bit) != 0;
      ui::checkbox(i18n::tr(right.short_text), ticked);
      // The checkbox works on a local bool, so its result is folded back into the mask every
      // frame. With a mask of 5, unticking bit 4 gives 5 & ~4 = 1 and leaves the other bits as
      // they were.
      w.new_role_permissions = ticked ? w.new_role_permissions | right.bit : w.new_role_permissions & ~right.bit;
      ui::label(i18n::tr(right.description), looks::small());
    });
  }
  ui::space(4);
  // Trimmed in a copy, so the field keeps what the user is typing. A name of white space alone
  // becomes empty and disables the button.
  const std::string name(common::trim_white_space(w.new_role_name));
  ui::ButtonLook create;
  create.enabled = !name.empty();
  if (!ui::button(i18n::tr("gui-app-render-server-members-panel-40"), create).clicked) return;
  // Built before the resets below, because it takes the permissions and the rank from the very
  // fields they clear.
  BackendCommand::CreateServerRole command{name, *w.server_id, w.new_role_permissions, w.new_role_rank};
  w.new_role_name.clear();
  w.new_role_permissions = 0;
  w.new_role_rank = 0;
  c.send(std::move(command));
}

}  // namespace

void render_roles_tab(const ServerSettingsTabContext& c) {
  ui::heading(i18n::tr("gui-server-settings-tab-roles"));
  ui::label(i18n::tr("gui-server-settings-roles-hint"), looks::small());
  ui::space(6);
  // All role frames share the id "role-frame" and the same button text, so the role's id is what
  // keeps their widgets apart.
  for (const auto& role : c.window.roles) ui::with_id(role.id.to_string(), [&] { render_role(c, role); });
  if (c.rights.can_manage_roles) render_new_role_form(c);
}

}  // namespace tirna::gui
