/*
 * Tests desktop entries from their text up to a real launch. The first tests check quoting and
 * refused paths as plain strings. The fixture then sets up private XDG folders and a recording
 * program at an awkward path, so that registration and shortcuts can be checked through files,
 * desktop tools and GLib. The scheme test needs desktop-file-validate and xdg-mime installed.
 */
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <gtest/gtest.h>

#include "desktop_test_support.hpp"
#include "spawn.hpp"
#include "tirna/platform/desktop/desktop_entry.hpp"

namespace tirna::platform::desktop {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnvironment;
using testing::TempFolder;

TEST(ExecArgument, QuotesAndEscapesWhatTheShellAndTheFieldCodesWouldRead) {
  struct Case {
    const char* argument;
    const char* quoted;
  };
  // Quotes, dollar signs, backticks and backslashes gain a backslash, and a percent sign is
  // doubled so that it is not read as a field code. Spaces and the other shell characters are
  // protected by the surrounding quotes alone.
  const Case cases[] = {
      {"/opt/tirna/tirna", R"("/opt/tirna/tirna")"},
      {"/home/a b/tirna", R"("/home/a b/tirna")"},
      {R"(/x/"q"/$HOME/`id`/back\slash)", R"("/x/\"q\"/\$HOME/\`id\`/back\\slash")"},
      {"/x/100%/%u", R"("/x/100%%/%%u")"},
      {"/x/it's;&|<>*?#()~", R"("/x/it's;&|<>*?#()~")"},
  };
  for (const auto& c : cases) EXPECT_EQ(exec_argument(c.argument), c.quoted) << c.argument;
}

TEST(DesktopEntryText, RefusesAPathAnEntryCannotHold) {
  // A control character and a byte that is not valid UTF-8 must each give no entry.
  EXPECT_EQ(desktop_entry_text("/x/\x01/tirna", std::nullopt), std::nullopt);
  EXPECT_EQ(desktop_entry_text("/x/\xff/tirna", std::nullopt), std::nullopt);
  const auto text = desktop_entry_text("/x/a\\b/tirna", std::nullopt);
  ASSERT_TRUE(text);
  // The Exec quoting doubles the backslash, and the string escape doubles both again.
  EXPECT_NE(text->find("Exec=\"/x/a\\\\\\\\b/tirna\" %u\n"), std::string::npos) << *text;
  EXPECT_NE(text->find("MimeType=x-scheme-handler/tirna;\n"), std::string::npos);
}

// A private data and config home, with the program at a path full of characters that the
// Exec key must escape.
class DesktopEntry : public ::testing::Test {
 protected:
  // Declared first because the members below build their paths from it during initialisation.
  TempFolder home_;
  // The system folders point into the temporary home as well, so that entries installed on the
  // machine cannot influence the result.
  ScopedEnvironment environment_{{
      {"HOME", home_.path().string()},
      {"XDG_DATA_HOME", (home_ / "data").string()},
      {"XDG_CONFIG_HOME", (home_ / "config").string()},
      {"XDG_DATA_DIRS", (home_ / "system-data").string()},
      {"XDG_CONFIG_DIRS", (home_ / "system-config").string()},
      {"XDG_CURRENT_DESKTOP", std::nullopt},
  }};
  fs::path program_folder_ = home_ / "odd $HOME `x` \"q\" back\\slash";
  fs::path program_ = program_folder_ / "tirna";
  fs::path record_ = home_ / "record";

  void SetUp() override {
    fs::create_directories(program_folder_);
    // The program leaves a record of how it was started, which the scheme test reads back.
    testing::write_recording_program(program_, record_);
  }
};

TEST_F(DesktopEntry, RegistersTheSchemeSoThatTheDesktopStartsTheProgramWithTheLink) {
  register_url_protocol(program_);
  const fs::path entry = home_ / "data" / "applications" / "tirna.desktop";
  ASSERT_TRUE(fs::exists(entry));

  auto validated = detail::run_program("desktop-file-validate", {entry.string()});
  ASSERT_TRUE(validated);
  EXPECT_EQ(*validated, 0) << testing::read_file(entry);

  const fs::path answer = home_ / "answer";
  // The shell is used here for the redirection, as run_program does not return the output.
  auto queried = detail::run_program(
      "sh", {"-c", "xdg-mime query default x-scheme-handler/tirna > '" + answer.string() + "'"});
  ASSERT_TRUE(queried);
  EXPECT_EQ(testing::read_file(answer), "tirna.desktop\n");

  // GLib reads the entry as the desktop does and starts the program with the link as one argument.
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
  ASSERT_NE(info, nullptr);
  // A list of one node on the stack: data, next and previous. The space, semicolon and "$(id)" in
  // the link would show up as split or changed arguments if a shell read it.
  GList uris{const_cast<char*>("tirna://join/a b;$(id)"), nullptr, nullptr};
  GError* error = nullptr;
  EXPECT_TRUE(g_app_info_launch_uris(G_APP_INFO(info), &uris, nullptr, &error)) << (error ? error->message : "");
  g_clear_error(&error);
  g_object_unref(info);
  // Expects the link unchanged as one argument, followed by the program's folder.
  EXPECT_EQ(testing::wait_for_record(record_),
            (std::vector<std::string>{"tirna://join/a b;$(id)", program_folder_.string()}));
}

TEST_F(DesktopEntry, ShortcutsAreExecutableEntriesOfTheProgram) {
  const fs::path desktop = home_ / "Desktop";
  fs::create_directory(desktop);
  ASSERT_TRUE(create_shortcut(desktop, program_));
  const fs::path shortcut = desktop / "tirna.desktop";
  EXPECT_EQ(fs::status(shortcut).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  // A shortcut must hold the same text as desktop_entry_text gives for this program and icon.
  EXPECT_EQ(testing::read_file(shortcut), desktop_entry_text(program_, program_icon_path()));
  // Both a missing target folder and a path that no entry can hold must be reported as failure.
  EXPECT_FALSE(create_shortcut(home_ / "missing", program_));
  EXPECT_FALSE(create_shortcut(desktop, "/x/\x02/tirna"));
}

}  // namespace
}  // namespace tirna::platform::desktop
