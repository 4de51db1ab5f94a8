/*
 * Draws the devices group of the settings and turns its clicks into commands. The section walks
 * copies of the device and request lists, drawing a row for each, and ends with the button that
 * asks for a transfer to this device. The rows share two pieces of UI state by reference: the one
 * device whose disconnect awaits confirmation, and a single status line for transfers. The lists
 * themselves are only read here; a click sends a command and leaves them as they are.
 */
#include "people/devices_section.hpp"

#include <string>
#include <vector>

#include "app/looks.hpp"
#include "people/device_rules.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/clock.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {
namespace {

namespace ui = platform::ui;
using backend::BackendCommand;

const ui::Color kWarningAmber = ui::rgb(0xE6AA3C);

std::string format(std::string_view id, const std::vector<i18n::MessageArg>& args) {
  return i18n::format_message(i18n::current_language(), id, args);
}

// `confirm` is one slot shared by every row, so at most one device asks for confirmation, and
// clicking another device's button moves the question there.
void render_devices_section_row(const core::MyDevice& device, const std::optional<Uuid>& this_device,
                                std::optional<Uuid>& confirm, const CommandSender& send) {
  ui::horizontal([&] {
    const bool own = this_device == device.id;
    const std::string name = device.name.empty() ? std::string(i18n::tr("gui-app-render-devices-section-4")) : device.name;
    ui::label(own ? format("gui-app-render-devices-section-5", {{"name", name}}) : name, looks::unwrapped());
    ui::TextLook weak = looks::unwrapped();
    weak.tone = ui::Tone::Weak;
    ui::label(device_state_text(device), weak);
    // This device and disconnected ones stop at name and state: no idle warning and no button, so
    // a row can't revoke the device it is drawn on.
    if (own || device.revoked) return;
    if (device_idle(device.last_seen_at, ui::clock().wall_now())) {
      ui::TextLook amber = looks::colored(kWarningAmber);
      amber.wrap = false;
      ui::label(format("gui-app-render-devices-section-9", {{"STALE_DEVICE_DAYS", std::to_string(STALE_DEVICE_DAYS)}}),
                amber);
    }
    // Read before the click is handled, so the label matches what the user saw. The first click
    // only stores the id in `confirm`; the next frame draws the asking label, and a click on that
    // one sends the revocation.
    const bool asking = confirm == device.id;
    if (!ui::button(i18n::tr(asking ? "gui-app-render-devices-section-10" : "gui-app-render-node-admin-20")).clicked)
      return;
    if (disconnect_clicked(confirm, device.id)) send(BackendCommand::RevokeDevice{device.id});
  });
}

void render_devices_history_request(const backend::HistoryTransferRequest& request, const CommandSender& send,
                                    std::optional<std::string>& status) {
  ui::horizontal([&] {
    ui::label(format("gui-app-render-devices-section-11", {{"name", request.device_name}, {"code", request.code}}),
              looks::unwrapped());
    const ui::Response transfer = ui::button(i18n::tr("gui-app-render-history-banners-2"));
    ui::hover_text(transfer, i18n::tr("gui-app-render-devices-section-12"));
    if (!transfer.clicked) return;
    send(BackendCommand::ApproveHistoryTransfer{request.id});
    // Set at the click, without waiting for an answer. The offer banner reads the same field while
    // a transfer is requested.
    status = std::string(i18n::tr("gui-app-render-devices-section-13"));
  });
}

}  // namespace

void render_devices_section(UiState& state, const CommandSender& send) {
  if (!state.current_device_id) {
    ui::label(i18n::tr("gui-settings-devices-empty"), looks::text(ui::Tone::Weak));
    return;
  }
  ui::label(i18n::tr("gui-app-render-devices-section-1"), looks::text(ui::Tone::Strong));
  ui::label(i18n::tr("gui-app-render-devices-section-2"));
  ui::label(i18n::tr("gui-app-render-devices-section-3"));
  ui::space(4);
  // Copies: a list an event replaces is drawn as received on the next frame.
  const std::vector<core::MyDevice> devices = state.devices;
  const std::vector<backend::HistoryTransferRequest> requests = state.history_transfers;
  // Rows repeat the same button labels; scoping by device id keeps their widgets apart, even when
  // two devices share a name.
  for (const auto& device : devices)
    ui::id_scope(device.id.to_string(),
                 [&] { render_devices_section_row(device, state.current_device_id, state.revoke_confirm, send); });
  for (const auto& request : requests)
    ui::id_scope(request.id.to_string(),
                 [&] { render_devices_history_request(request, send, state.history_transfer_status); });
  if (ui::button(i18n::tr("gui-app-render-devices-section-14")).clicked)
    send(BackendCommand::RequestHistoryTransfer{});
  // Drawn last, so a status set by an approval click above already shows in the same frame.
  if (state.history_transfer_status) ui::label(*state.history_transfer_status);
}

}  // namespace tirna::gui
