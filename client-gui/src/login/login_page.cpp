/*
 * Lays out the login page inside the central panel. The available width chooses between a single
 * centred column with the whole form and two columns, with the welcome texts beside a compact form
 * that leaves out its own title. Margins are worked out anew each frame, so the page follows the
 * window's size.
 */
#include <algorithm>
#include <cmath>

#include "app/looks.hpp"
#include "login/login_screen.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/panels.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

namespace ui = platform::ui;

namespace {

// The welcome column (360) less the icon's box (26) and the gap beside it.
constexpr float kFeatureTextWidth = 360 - 26 - 8;

// Rounds to the nearest 1/32 point: 10.3 becomes 330 / 32 = 10.3125.
float page_spacing(float points) { return std::round(points * 32) / 32; }

void draw_feature_row(std::string_view icon, std::string_view title, std::string_view hint) {
  ui::horizontal([&] {
    ui::frame(icon, looks::box(std::nullopt, 0, 0, 26), [&] {
      ui::TextLook look = looks::unwrapped();
      look.size = 17;
      look.color = ui::style().hyperlink;
      ui::label(icon, look);
    });
    ui::vertical(kFeatureTextWidth, [&] {
      ui::label(title, looks::text(ui::Tone::Strong));
      ui::label(hint, looks::sized(12.5f, ui::Tone::Weak));
    });
  });
}

}  // namespace

void render_login_features() {
  ui::label("Tirna", looks::sized(34, ui::Tone::Strong, ui::Face::Bold));
  ui::label(i18n::tr("gui-app-render-login-1"), looks::text(ui::Tone::Weak));
  ui::space(18);
  draw_feature_row("🛡", i18n::tr("gui-login-feature-e2e"), i18n::tr("gui-login-feature-e2e-hint"));
  ui::space(10);
  draw_feature_row("🖥", i18n::tr("gui-login-feature-node"), i18n::tr("gui-login-feature-node-hint"));
  ui::space(10);
  draw_feature_row("📹", i18n::tr("gui-login-feature-calls"), i18n::tr("gui-login-feature-calls-hint"));
  ui::space(10);
}

void render_login_page(LoginForm& form, App& app) {
  ui::central_panel([&] {
    const ui::Vec2 room = ui::available_size();
    ui::space(page_spacing(room.y * 0.12f));
    // The two columns need 360 + 64 + 480 = 904 points, so from 944 on at least 20 remain on each
    // side.
    if (room.x < 944) {
      // A room of 600 gives a column of 480 and a margin of 60. A room of 250 gives 280, wider
      // than the room, and the max below keeps the margin at 0 instead of negative.
      const float column = std::clamp(room.x, 280.0f, 480.0f);
      const float margin = page_spacing(std::max(room.x - column, 0.0f) * 0.5f);
      ui::horizontal([&] {
        ui::space(margin);
        ui::vertical(column, [&] { render_login(form, app, false, column); });
      }, 0);
    } else {
      const float margin = page_spacing((room.x - 904) * 0.5f);
      ui::horizontal([&] {
        ui::space(margin);
        ui::vertical(360, [&] {
          ui::space(24);
          render_login_features();
        });
        ui::space(64);
        ui::vertical(480, [&] { render_login(form, app, true, 480); });
      }, 0);
    }
  });
}

}  // namespace tirna::gui
