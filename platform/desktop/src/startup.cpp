/*
 * Turns the results of the notification test, the installation and the update into process exit
 * codes: 0 for success, 1 for failure with the error's text written to the given stream.
 */
#include "tirna/platform/desktop/startup.hpp"

#include "tirna/platform/desktop/install.hpp"
#include "tirna/platform/desktop/notifications.hpp"

namespace tirna::platform::desktop {

int run_test_notify(std::span<const std::uint8_t> icon_png, std::ostream& out) {
  const auto tested = self_test(icon_png);
  if (tested) {
    out << "notify: OK\n";
    return 0;
  }
  out << "notify: ошибка " << tested.error().text() << '\n';
  return 1;
}

int run_self_install(const std::filesystem::path& program, std::ostream& err) {
  const auto installed = install_and_launch(program);
  if (installed) return 0;
  err << "не установилось: " << installed.error().text() << '\n';
  return 1;
}

int run_self_update(std::string_view base, const common::Result<UpdateSettings>& settings, std::ostream& err) {
  // Settings that could not be made skip the update, and their error takes the same reporting path
  // as a failed one.
  const auto updated = settings ? update_and_launch(base, *settings) : common::Result<void>(std::unexpected(settings.error()));
  if (updated) return 0;
  err << "не обновилось: " << updated.error().text() << '\n';
  return 1;
}

}  // namespace tirna::platform::desktop
