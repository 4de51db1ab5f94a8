/*
 * Turns the command line into a plan without carrying it out. The checks run in order of
 * precedence: test notification, link, install, update, and a plain window if none applies.
 */
#include "startup/start_plan.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "tirna/platform/desktop/instance.hpp"

namespace tirna::gui {

namespace {

constexpr std::string_view kBuiltinNodeAddress = "https://localhost";

bool is_link(std::string_view arg) {
  static constexpr std::string_view kScheme = "tirna://";
  if (arg.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    const char c = arg[i] >= 'A' && arg[i] <= 'Z' ? static_cast<char>(arg[i] - 'A' + 'a') : arg[i];
    if (c != kScheme[i]) return false;
  }
  return true;
}

}  // namespace

StartPlan plan_start(std::span<const std::string> args) {
  StartPlan plan;
  if (args.empty()) return plan;
  plan.link = platform::desktop::find_link_arg(args);
  std::vector<std::string> options;
  // The program's path always fills the first place, which keeps begin() + 1 valid in the searches
  // below.
  options.push_back(args[0]);
  for (std::size_t i = 1; i < args.size() && args[i] != "--" && !is_link(args[i]); ++i) options.push_back(args[i]);
  auto has = [&](std::string_view name) { return std::find(options.begin() + 1, options.end(), name) != options.end(); };

  if (has("--test-notify")) {
    plan.kind = StartPlan::Kind::TestNotify;
    return plan;
  }
  if (plan.link) return plan;
  plan.install_args = options;
  if (has("--self-install")) {
    plan.kind = StartPlan::Kind::SelfInstall;
    return plan;
  }
  auto update = std::find(options.begin() + 1, options.end(), "--self-update");
  // Without a value after it the option is ignored and the window opens.
  if (update != options.end() && std::next(update) != options.end()) {
    plan.kind = StartPlan::Kind::SelfUpdate;
    plan.update_base = *std::next(update);
  }
  return plan;
}

std::string default_node_address() {
  const char* set = std::getenv("TIRNA_NODE_ADDRESS");
  // A variable set to an empty string counts as unset.
  if (set && *set) return set;
  return std::string(kBuiltinNodeAddress);
}

}  // namespace tirna::gui
