/*
 * Opens a path or link in the user's default application by starting xdg-open. Success means that
 * xdg-open was started, not that the target was opened.
 */
#include "tirna/platform/desktop/open.hpp"

#include <string>

#include "spawn.hpp"
#include "tirna/common/message_error.hpp"

namespace tirna::platform::desktop {

common::Result<void> open_with_default_application(std::string_view target) {
  const auto refuse = [&](common::Error inner) {
    return common::fail(common::message_over("gui-open-with-default-application-1", std::move(inner),
                                             {{"target", std::string(target)}}));
  };
  // Program arguments end at a zero byte, so a target containing one would be cut short.
  if (target.empty() || target.find('\0') != std::string_view::npos) {
    return common::fail(common::message_error("gui-open-with-default-application-2"));
  }
  std::string argument(target);
  // A leading dash would be read as an option: "-a.txt" becomes "./-a.txt", which names the same
  // file.
  if (argument.front() == '-') argument.insert(0, "./");
  auto started = detail::start_program("xdg-open", {argument}, {.quiet = true});
  if (!started) return refuse(started.error());
  return {};
}

}  // namespace tirna::platform::desktop
