#pragma once
// The start-up options that end the process, each returning the status the process exits with:
// 0 when it did its job, 1 when it failed (after printing why).

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <span>
#include <string_view>

#include "tirna/common/error.hpp"
#include "tirna/platform/desktop/update.hpp"

namespace tirna::platform::desktop {

// "--test-notify": self_test, then "notify: OK" or "notify: ошибка " and the error's text, each
// with a line break, on `out`.
int run_test_notify(std::span<const std::uint8_t> icon_png, std::ostream& out);

// "--self-install": install_and_launch; on failure "не установилось: " and the error's text.
int run_self_install(const std::filesystem::path& program, std::ostream& err);

// "--self-update <base>": update_and_launch with `settings` (usually
// UpdateSettings::for_running_program); on failure "не обновилось: " and the error's text.
int run_self_update(std::string_view base, const common::Result<UpdateSettings>& settings, std::ostream& err);

}  // namespace tirna::platform::desktop
