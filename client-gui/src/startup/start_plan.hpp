#pragma once
// What a start of the program does, decided from the command line alone. Options are read only
// up to the first tirna:// argument or "--": a link in the middle of a command line cannot carry
// options behind it, and a start with a link never installs or updates.

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tirna::gui {

struct StartPlan {
  enum class Kind { TestNotify, SelfInstall, SelfUpdate, Window };
  Kind kind = Kind::Window;
  std::string update_base;          // for SelfUpdate
  std::optional<std::string> link;  // the tirna:// argument
  // The options for the install hand-off (--wait-pid, --import-from, --shortcuts); empty when a
  // link was given.
  std::vector<std::string> install_args;
};

// `args[0]` is the program's path.
StartPlan plan_start(std::span<const std::string> args);

// The node address the login form starts with: $TIRNA_NODE_ADDRESS when set, else the built-in one.
std::string default_node_address();

}  // namespace tirna::gui
