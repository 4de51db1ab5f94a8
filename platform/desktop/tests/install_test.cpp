/*
 * Tests how the program installs itself, from the single steps (reading a process id, merging old
 * data, finding and replacing the program, waiting for a process) to the whole flow. In that flow
 * install_and_launch copies the program and starts the copy with hand-off options, and
 * handle_install_args acts on such options. The Install fixture points the home, data,
 * configuration and install folders into a temporary folder. Its program is a script that records
 * its arguments, so a launch is checked by reading the record.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include <gtest/gtest.h>

#include "desktop_test_support.hpp"
#include "tirna/platform/desktop/desktop_entry.hpp"
#include "tirna/platform/desktop/install.hpp"
#include "tirna/platform/desktop/startup.hpp"

namespace tirna::platform::desktop {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScopedEnvironment;
using testing::TempFolder;
using testing::write_file;

TEST(ParseProcessId, TakesAnOptionalPlusAndDigitsOnly) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> pid;
  };
  // 4294967295 is the largest 32-bit value; 4294967296 has to be refused, not wrapped to 0. A lone
  // "+" has no digits, and white space is not trimmed.
  const Case cases[] = {
      {"51234", 51234},       {"+51234", 51234},       {"4294967295", 4294967295u}, {"0", 0},
      {" 51234\r\n", std::nullopt}, {"51234a", std::nullopt}, {"4294967296", std::nullopt},
      {"-1", std::nullopt},   {"+", std::nullopt},     {"", std::nullopt},          {"++1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_process_id(c.text), c.pid) << c.text;
}

// Merging works on the top-level entries: one that exists in the target is left whole, one that is
// missing is copied with its contents. So alice@node keeps its new store and gains no media
// folder, while bob@node is copied.
TEST(CopyMerge, AddsWhatIsMissingAndNeverOverwrites) {
  TempFolder root;
  const fs::path from = root / "old";
  const fs::path to = root / "new";
  fs::create_directories(from / "alice@node" / "media");
  fs::create_directories(from / "bob@node");
  fs::create_directories(to / "alice@node");
  write_file(from / "alice@node" / "store.sqlite", "old alice");
  write_file(from / "alice@node" / "media" / "a.png", "old picture");
  write_file(from / "bob@node" / "store.sqlite", "old bob");
  write_file(from / "language.txt", "ru");
  write_file(from / "only-old.txt", "kept");
  write_file(to / "language.txt", "en");
  write_file(to / "alice@node" / "store.sqlite", "new alice");
  fs::create_directory_symlink(from / "bob@node", from / "link-to-bob");

  ASSERT_TRUE(copy_merge(from, to));
  EXPECT_EQ(read_file(to / "alice@node" / "store.sqlite"), "new alice");
  EXPECT_FALSE(fs::exists(to / "alice@node" / "media")) << "an existing profile folder is not touched";
  EXPECT_EQ(read_file(to / "bob@node" / "store.sqlite"), "old bob");
  EXPECT_EQ(read_file(to / "language.txt"), "en");
  EXPECT_EQ(read_file(to / "only-old.txt"), "kept");
  // symlink_status looks at the link itself; plain exists would follow it and miss a copied link
  // with a missing target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(to / "link-to-bob")));
  EXPECT_EQ(read_file(from / "alice@node" / "store.sqlite"), "old alice") << "the source stays";

  EXPECT_FALSE(copy_merge(root / "missing", to));
  write_file(root / "a-file", "");
  // The target lies below a regular file, so its folder cannot be created.
  EXPECT_FALSE(copy_merge(from, root / "a-file" / "below"));
}

TEST(FindInDir, SearchesSubFoldersFirstAndIgnoresLetterCase) {
  TempFolder root;
  fs::create_directories(root / "x" / "release" / "bin");
  write_file(root / "x" / "release" / "bin" / "TIRNA", "program");
  write_file(root / "x" / "tirna.txt", "");
  fs::create_directory(root / "x" / "tirna");  // a folder of that name is searched, not returned
  // The link leads back to an ancestor, so a search that followed it would go round in a loop.
  fs::create_directory_symlink(root / "x", root / "x" / "release" / "loop");
  EXPECT_EQ(find_in_dir(root / "x"), root / "x" / "release" / "bin" / "TIRNA");
  EXPECT_EQ(find_in_dir(root / "x" / "tirna"), std::nullopt);
  EXPECT_EQ(find_in_dir(root / "missing"), std::nullopt);
}

TEST(ReplaceExe, PutsAnExecutableCopyInPlaceAndLeavesTheOldOneOnFailure) {
  TempFolder root;
  write_file(root / "new", "new program");
  write_file(root / "tirna", "old program");
  ASSERT_TRUE(replace_exe(root / "new", root / "tirna"));
  EXPECT_EQ(read_file(root / "tirna"), "new program");
  EXPECT_NE(fs::status(root / "tirna").permissions() & fs::perms::owner_exec, fs::perms::none);
  // The same file spelled differently: the copy must not empty or damage its own source.
  EXPECT_TRUE(replace_exe(root / "tirna", root / "." / "tirna")) << "the same file";
  EXPECT_EQ(read_file(root / "tirna"), "new program");

  write_file(root / "tirna", "old program");
  EXPECT_FALSE(replace_exe(root / "missing", root / "tirna"));
  EXPECT_EQ(read_file(root / "tirna"), "old program");
  // The listing includes hidden names, so a temporary file left by either the successful or the
  // failed replacement would show up.
  EXPECT_EQ(testing::entries(root.path()), (std::vector<std::string>{"new", "tirna"})) << "no temporary file left";
}

TEST(WaitForProcess, ReturnsWhenTheProcessEndsOrTheLimitPasses) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child blocks in read until no write end is open. It has to close its own copy first, or it
  // would keep itself waiting; at the end of the stream read returns 0, which becomes its exit
  // status.
  if (child == 0) {
    ::close(pipe_fds[1]);
    char byte = 0;
    ::_exit(static_cast<int>(::read(pipe_fds[0], &byte, 1)));
  }
  ::close(pipe_fds[0]);
  // The parent still holds the write end, so the child cannot have ended and the 20 ms must run
  // out.
  EXPECT_FALSE(wait_for_process(static_cast<std::uint32_t>(child), std::chrono::milliseconds(20)));
  ::close(pipe_fds[1]);
  // The child has not been reaped yet, so its id still exists as a zombie; that has to count as
  // ended.
  EXPECT_TRUE(wait_for_process(static_cast<std::uint32_t>(child), std::chrono::seconds(30)));
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  // After waitpid the id is released, and a process that no longer exists counts as ended too.
  EXPECT_TRUE(wait_for_process(static_cast<std::uint32_t>(child), std::chrono::seconds(30))) << "gone";
  EXPECT_TRUE(wait_for_process(0, std::chrono::seconds(30)));
}

class Install : public ::testing::Test {
 protected:
  // Has to be declared first: the members below build their values from it. Destruction runs the
  // other way, so the variables are restored before the folder is removed.
  TempFolder home_;
  // TIRNA_SHORTCUT_DIRS is unset so that a value from the developer's own session cannot redirect
  // the shortcuts.
  ScopedEnvironment environment_{{
      {"HOME", home_.path().string()},
      {"XDG_DATA_HOME", (home_ / "data").string()},
      {"XDG_CONFIG_HOME", (home_ / "config").string()},
      {"TIRNA_INSTALL_DIR", (home_ / "installed").string()},
      {"TIRNA_SHORTCUT_DIRS", std::nullopt},
  }};
  fs::path download_ = home_ / "Downloads" / "tirna-x";
  fs::path record_ = home_ / "record";

  void SetUp() override {
    fs::create_directories(download_);
    testing::write_recording_program(download_ / "tirna", record_);
  }
};

TEST_F(Install, CopiesTheProgramAndStartsTheCopyWithTheHandOffOptions) {
  EXPECT_FALSE(is_installed(download_ / "tirna"));
  ASSERT_TRUE(install_and_launch(download_ / "tirna"));
  const fs::path installed = home_ / "installed" / "tirna";
  EXPECT_EQ(read_file(installed), read_file(download_ / "tirna"));
  EXPECT_TRUE(is_installed(installed));
  // The record holds the arguments and then the working folder, so the last line is not a value of
  // --shortcuts but shows that the copy runs in the install folder. The id to wait for is the
  // test's own, as it is the launching process.
  EXPECT_EQ(testing::wait_for_record(record_),
            (std::vector<std::string>{"--wait-pid", std::to_string(::getpid()), "--import-from", download_.string(),
                                      "--shortcuts", (home_ / "installed").string()}));

  // Started from the install folder itself: nothing to copy, the copy is started again.
  fs::remove(record_);
  ASSERT_TRUE(install_and_launch(installed));
  EXPECT_EQ(testing::wait_for_record(record_).at(3), (home_ / "installed").string());
}

TEST_F(Install, TheInstalledCopyTakesTheProfilesAndMakesTheShortcuts) {
  const fs::path installed = home_ / "installed" / "tirna";
  fs::create_directories(download_ / "tirna-profiles" / "alice@node");
  write_file(download_ / "tirna-profiles" / "alice@node" / "store.sqlite", "alice");
  // The target's profile folder exists but is empty, so alice@node has to be merged into it.
  fs::create_directories(home_ / "installed" / "tirna-profiles");
  fs::create_directory(home_ / "Desktop");

  std::ostringstream diagnostics;
  const std::vector<std::string> args = {installed.string(), "--import-from", download_.string(), "--shortcuts"};
  handle_install_args(args, installed, diagnostics);
  EXPECT_EQ(diagnostics.str(), "");
  EXPECT_EQ(read_file(home_ / "installed" / "tirna-profiles" / "alice@node" / "store.sqlite"), "alice");
  // Built with the program's own functions, so the checks below cover where the entry is written,
  // not whether its text is right.
  const auto entry = desktop_entry_text(installed, program_icon_path());
  EXPECT_EQ(read_file(home_ / "data" / "applications" / "tirna.desktop"), entry);
  EXPECT_EQ(read_file(home_ / "Desktop" / "tirna.desktop"), entry);

  // The folders of TIRNA_SHORTCUT_DIRS instead, those missing skipped; a failure is reported.
  fs::create_directories(home_ / "one");
  fs::create_directories(home_ / "two" / "tirna.desktop" / "x");  // a folder where the entry goes
  // The list reads "one::missing:two", so it also holds an empty part between the two colons.
  ScopedEnvironment folders({{"TIRNA_SHORTCUT_DIRS", (home_ / "one").string() + "::" + (home_ / "missing").string() +
                                                         ":" + (home_ / "two").string()}});
  handle_install_args(args, installed, diagnostics);
  EXPECT_TRUE(fs::exists(home_ / "one" / "tirna.desktop"));
  // The stream was empty after the first run, so this message comes from the second. The entry in
  // "one" shows that the failure in "two" did not cost the other folder its shortcut.
  EXPECT_TRUE(diagnostics.str().starts_with("[install] не смог создать ярлыки: ")) << diagnostics.str();
}

TEST_F(Install, FailuresEndTheOptionsWithANonZeroStatus) {
  // A regular file with the install folder's name keeps that folder from being created.
  write_file(home_ / "installed", "a file where the folder should be");
  std::ostringstream err;
  EXPECT_EQ(run_self_install(download_ / "tirna", err), 1);
  EXPECT_TRUE(err.str().starts_with("не установилось: ")) << err.str();
  // A bare name has no folder part to import from.
  EXPECT_EQ(run_self_install("tirna", err), 1) << "no folder";

  fs::remove(home_ / "installed");
  EXPECT_EQ(run_self_install(download_ / "tirna", err), 0);
  // Besides proving the launch, waiting lets the script finish its record before the fixture
  // removes the folder.
  EXPECT_FALSE(testing::wait_for_record(record_).empty());
}

}  // namespace
}  // namespace tirna::platform::desktop
