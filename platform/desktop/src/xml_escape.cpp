/*
 * Escapes text for XML by successive replacements.
 */
#include "tirna/platform/desktop/notifications.hpp"

namespace tirna::platform::desktop {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text; "&amp;" itself contains "&" and would otherwise
  // match forever.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string xml_escape(std::string_view text) {
  std::string out(text);
  // The ampersand goes first, or "&lt;" would become "&amp;lt;".
  replace_all(out, "&", "&amp;");
  replace_all(out, "<", "&lt;");
  replace_all(out, ">", "&gt;");
  replace_all(out, "\"", "&quot;");
  return out;
}

}  // namespace tirna::platform::desktop
