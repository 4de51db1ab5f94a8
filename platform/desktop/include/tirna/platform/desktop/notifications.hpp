#pragma once
// Desktop notifications through the org.freedesktop.Notifications service of the session bus:
// shown as "Tirna" with the program's icon and desktop entry, each with a "default" action that
// opens its conversation. A click arrives on the notifications' own D-Bus thread, which puts the
// conversation into a slot and calls the wake function; the window empties the slot each frame.
// The 20 most recent notifications stay clickable; a click on an older one does nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"

namespace tirna::platform::desktop {

// "&" by "&amp;" first, then "<", ">" and '"' by "&lt;", "&gt;" and "&quot;"; everything else,
// the apostrophe included, stays. Bodies are written this way for servers that read markup.
std::string xml_escape(std::string_view text);

// Writes the program's icon (PNG bytes) to program_icon_path(), replacing it; errors are ignored,
// as they only cost the icon.
void write_program_icon(std::span<const std::uint8_t> png);

struct NotificationOptions {
  // Runs on the D-Bus thread after a click filled the slot (the window asks for a frame).
  std::function<void()> wake = {};
  // Receives the "[notify]" diagnostic lines (without a line break); standard error when unset.
  std::function<void(std::string_view)> diagnostics = {};
};

class Notifications {
 public:
  // Connects to the session bus, asks the notification server what it reads, and starts the
  // D-Bus thread. Fails with `gui-notify-self-test-2` when there is no bus or no server.
  static common::Result<Notifications> start(NotificationOptions options = {});

  Notifications(Notifications&&) noexcept;
  Notifications& operator=(Notifications&&) noexcept;
  ~Notifications();

  // Shows a notification and waits for the server's answer (at most 5 s): for the self-test and
  // callers off the window thread. The error carries the bus's text.
  common::Result<void> show_toast(std::string_view title, std::string_view body, const common::Uuid& conversation);

  // Shows a notification without waiting: the call goes out on the D-Bus thread, and a failure
  // is written as "[notify] уведомление не показано: " and the error's text.
  void notify(std::string title, std::string body, const common::Uuid& conversation);

  // The conversation of the latest click not yet taken, emptying the slot; never waits.
  std::optional<common::Uuid> take_activation();

  struct State;

 private:
  explicit Notifications(std::unique_ptr<State> state);
  void stop() noexcept;
  std::unique_ptr<State> state_;
};

// The set-up of a normal start: the icon written, then the connection; none when notifications
// are not available, which the program runs without.
std::optional<Notifications> init_notifications(std::span<const std::uint8_t> icon_png,
                                                NotificationOptions options = {});

// The set-up, then one notification titled "Tirna" with the body `gui-notify-self-test-1` for the
// nil conversation; the error's text tells why it could not be shown.
common::Result<void> self_test(std::span<const std::uint8_t> icon_png);

}  // namespace tirna::platform::desktop
