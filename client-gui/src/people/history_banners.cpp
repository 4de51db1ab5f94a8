/*
 * Draws the history-transfer banners and moves the offer through its states. The offer goes from
 * offered to requested or hidden, and from requested to hidden once the transfer has settled. The
 * panel function decides which banners appear; each renderer then picks a text and its buttons and
 * lays them out through a common row helper.
 */
#include "people/history_banners.hpp"

#include <algorithm>
#include <functional>

#include "settings/settings_window.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/panels.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {
namespace {

namespace ui = platform::ui;
using backend::BackendCommand;

constexpr float kBannerButtonsWidth = 240;

// The banner's text wrapping beside its buttons.
void banner_row(std::string_view text, const std::function<void()>& buttons) {
  // The text gets what the buttons leave, but at least 120: with 600 available it takes 360, and
  // with 300 it takes 120 rather than 60.
  ui::horizontal([&] {
    ui::vertical(std::max(120.0f, ui::available_size().x - kBannerButtonsWidth), [&] { ui::label(text); });
    buttons();
  });
}

}  // namespace

void render_history_banners(UiState& state, const CommandSender& send) {
  // Taken once, because a click below changes the offer and clears the status while the banner is
  // being drawn; text and buttons must belong to the same state.
  const std::uint8_t at_start = state.history_offer;
  const bool status_shown = at_start == kHistoryRequested && state.history_transfer_status;
  const std::string text =
      status_shown ? *state.history_transfer_status : std::string(i18n::tr("gui-app-render-history-banners-1"));
  const bool settled = state.history_transfer_settled;
  banner_row(text, [&] {
    if (at_start == kHistoryOffered) {
      if (ui::button(i18n::tr("gui-app-render-history-banners-2")).clicked) {
        state.history_offer = kHistoryRequested;
        // Drops the text of an earlier transfer. Until a new status arrives, the requested banner
        // shows the general text and no buttons.
        state.history_transfer_status.reset();
        send(BackendCommand::RequestHistoryTransfer{});
      }
      if (ui::button(i18n::tr("gui-app-render-history-banners-3")).clicked) {
        state.history_offer = kHistoryOfferHidden;
        send(BackendCommand::DismissHistoryOffer{});
      }
    } else if (status_shown && settled && ui::button(i18n::tr("gui-app-render-history-banners-4")).clicked) {
      // Closing a settled transfer only hides the banner here; declining the offer above also
      // sends a command.
      state.history_offer = kHistoryOfferHidden;
    }
  });
}

void render_history_request_banner(UiState& state, const CommandSender& send) {
  banner_row(i18n::tr("gui-app-render-history-banners-5"), [&] {
    if (ui::button(i18n::tr("gui-app-render-chat-7")).clicked) open_settings(state, send);
    if (ui::button(i18n::tr("gui-app-render-chat-8")).clicked) state.history_requests_hidden = true;
  });
}

void render_history_banner_panels(UiState& state, const CommandSender& send) {
  ui::PanelOptions banner;
  banner.default_size = 20;
  // Both conditions are evaluated before either panel draws, so a click in the first banner
  // affects the second only from the next frame.
  const bool offer = state.history_offer != kHistoryOfferHidden;
  const bool requests = !state.history_transfers.empty() && !state.history_requests_hidden && !state.settings_open;
  if (offer) ui::top_panel("history_offer", banner, [&] { render_history_banners(state, send); });
  if (requests) ui::top_panel("history_requests", banner, [&] { render_history_request_banner(state, send); });
}

}  // namespace tirna::gui
