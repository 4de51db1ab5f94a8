/*
 * Checks two decisions made at start: what the program does with its arguments, and which language
 * the system asks for. plan_start gets each argument list directly and returns a plan, so nothing
 * is installed or updated here. The language tests work through the process's environment, which
 * they set anew for each case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "startup/start_language.hpp"
#include "startup/start_plan.hpp"

namespace tirna::gui::startup_tests {
namespace {

using Kind = StartPlan::Kind;

// The order of the options does not matter: the notification test goes before installing, and
// installing before updating. An update needs a base after it, otherwise the window opens. Option
// names are case-sensitive, while a link's scheme is not.
TEST(StartPlan, TheFirstOptionThatAppliesDecides) {
  struct Case {
    std::vector<std::string> args;
    Kind kind;
    std::string base;
    std::optional<std::string> link;
  };
  const Case cases[] = {
      {{"tirna"}, Kind::Window, "", std::nullopt},
      {{"tirna", "--self-install", "--test-notify"}, Kind::TestNotify, "", std::nullopt},
      {{"tirna", "--self-update", "https://n", "--self-install"}, Kind::SelfInstall, "", std::nullopt},
      {{"tirna", "--self-update", "https://n"}, Kind::SelfUpdate, "https://n", std::nullopt},
      {{"tirna", "--self-update"}, Kind::Window, "", std::nullopt},
      {{"tirna", "--SELF-INSTALL"}, Kind::Window, "", std::nullopt},
      // Options stop at the first link or "--"; a start with a link never installs or updates.
      {{"tirna", "TIRNA://join/x", "--self-install"}, Kind::Window, "", "TIRNA://join/x"},
      {{"tirna", "--self-install", "tirna://join/x"}, Kind::Window, "", "tirna://join/x"},
      {{"tirna", "--", "--self-install"}, Kind::Window, "", std::nullopt},
      {{"tirna", "--", "--test-notify"}, Kind::Window, "", std::nullopt},
      {{"tirna", "--self-update", "--", "x"}, Kind::Window, "", std::nullopt},
  };
  for (const auto& c : cases) {
    const StartPlan plan = plan_start(c.args);
    std::string line;
    // The joined arguments name the failing case, since all cases share the same checks.
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(plan.kind, c.kind) << line;
    EXPECT_EQ(plan.update_base, c.base) << line;
    EXPECT_EQ(plan.link, c.link) << line;
  }
}

// The hand-off keeps the program's name and what stands before "--", which is itself dropped. A
// link empties the whole list, even the options before it.
TEST(StartPlan, TheInstallHandOffSeesOnlyTheOptionsAndNothingWithALink) {
  const std::vector<std::string> with_options = {"tirna", "--wait-pid", "12", "--", "--shortcuts"};
  EXPECT_EQ(plan_start(with_options).install_args, (std::vector<std::string>{"tirna", "--wait-pid", "12"}));
  const std::vector<std::string> with_link = {"tirna", "--wait-pid", "12", "tirna://u/anna"};
  EXPECT_TRUE(plan_start(with_link).install_args.empty());
}

// The first entry of LANGUAGE goes before LANG, so "de:ru" gives "de". Otherwise "ru_RU.UTF-8"
// loses its charset and "sr_RS@latin" its modifier, and the underscore becomes a hyphen. "C" names
// no language and gives an empty tag.
TEST(StartLanguage, TheSystemsFirstPreferenceBecomesATag) {
  struct Case {
    const char* language;
    const char* lang;
    const char* tag;
  };
  const Case cases[] = {
      {"", "ru_RU.UTF-8", "ru-RU"}, {"de:ru", "ru_RU.UTF-8", "de"}, {"", "C", ""}, {"", "sr_RS@latin", "sr-RS"}};
  // LC_ALL and LC_MESSAGES outrank LANG in the usual locale order, so values from the machine are
  // removed first.
  for (const auto& c : cases) {
    ::setenv("LANGUAGE", c.language, 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", c.lang, 1);
    EXPECT_EQ(system_preferred_language(), c.tag) << c.language << " / " << c.lang;
  }
  ::unsetenv("LANGUAGE");
  ::unsetenv("LANG");
}

}  // namespace
}  // namespace tirna::gui::startup_tests
