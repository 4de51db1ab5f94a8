#include "rail/server_permissions.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "tirna/i18n/catalogue.hpp"

namespace tirna::gui {

std::string format_server_permissions(std::uint32_t permissions) {
  static constexpr std::array<std::pair<std::string_view, std::uint32_t>, 6> kWords = {{
      {"gui-app-format-server-permissions-1", 1},
      {"gui-app-format-server-permissions-2", 2},
      {"gui-app-format-server-permissions-3", 4},
      {"gui-app-format-server-permissions-4", 8},
      {"gui-app-format-server-permissions-5", 16},
      {"gui-app-format-server-permissions-6", 32},
  }};
  std::string out;
  for (const auto& [id, bit] : kWords) {
    if ((permissions & bit) == 0) continue;
    if (!out.empty()) out += ", ";
    out += i18n::tr(id);
  }
  return out.empty() ? std::string(i18n::tr("gui-app-format-server-permissions-7")) : out;
}

}  // namespace tirna::gui
