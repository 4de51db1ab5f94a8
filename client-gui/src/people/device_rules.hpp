#pragma once
// The rules of a device row: its state text, the idle warning and the two-click disconnect.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "tirna/common/uuid.hpp"
#include "tirna/core/wire/devices.hpp"

namespace tirna::gui {

inline constexpr int STALE_DEVICE_DAYS = 14;

// More than STALE_DEVICE_DAYS days (exactly that many is not more) since `last_seen_at`; a text
// that is not an RFC 3339 time is never idle.
bool device_idle(std::string_view last_seen_at, std::chrono::system_clock::time_point now);

// The date and the hours and minutes of an RFC 3339 time ("2026-12-01 09:30"), or the whole text
// (without its T's) when it is shorter or its 16th byte splits a character.
std::string last_seen_text(std::string_view last_seen_at);

// "disconnected", "waiting for sign-in with the new password" or the last sign-in.
std::string device_state_text(const core::MyDevice& device);

// A click on a device's disconnect button: true when it was the confirmation (the revocation
// goes out); otherwise the device becomes the one asking for it.
bool disconnect_clicked(std::optional<common::Uuid>& confirm, const common::Uuid& device);

}  // namespace tirna::gui
