/*
 * Small rules for the device list: idleness, the state text and a disconnect that takes two
 * presses.
 */
#include "people/device_rules.hpp"

#include <algorithm>

#include "dates/rfc3339.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::gui {

bool device_idle(std::string_view last_seen_at, std::chrono::system_clock::time_point now) {
  const auto seen = parse_rfc3339(last_seen_at);
  // A time that cannot be parsed never counts as idle.
  return seen && now - *seen > std::chrono::days(STALE_DEVICE_DAYS);
}

std::string last_seen_text(std::string_view last_seen_at) {
  // Cuts after the minutes, so "T03:04:05Z" ends up as " 03:04", but only where byte 16 does not
  // continue a UTF-8 character.
  const bool cut = last_seen_at.size() >= 16 &&
                   (last_seen_at.size() == 16 || (static_cast<unsigned char>(last_seen_at[16]) & 0xC0) != 0x80);
  std::string text(cut ? last_seen_at.substr(0, 16) : last_seen_at);
  std::replace(text.begin(), text.end(), 'T', ' ');
  return text;
}

std::string device_state_text(const core::MyDevice& device) {
  // A revoked device is shown as such even when it is stale too.
  if (device.revoked) return std::string(i18n::tr("gui-app-render-devices-section-6"));
  if (device.stale) return std::string(i18n::tr("gui-app-render-devices-section-7"));
  return i18n::format_message(i18n::current_language(), "gui-app-render-devices-section-8",
                              {{"seen", last_seen_text(device.last_seen_at)}});
}

bool disconnect_clicked(std::optional<common::Uuid>& confirm, const common::Uuid& device) {
  if (confirm == device) return true;
  // Pressing another device moves the pending confirmation to it.
  confirm = device;
  return false;
}

}  // namespace tirna::gui
