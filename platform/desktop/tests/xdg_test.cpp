/*
 * Checks how the desktop folders are worked out from environment variables and user-dirs.dirs,
 * inside a temporary home. The steps depend on their order: the first checks need that file to be
 * absent, and each later write gives desktop_folder() new text to read, so an answer kept from an
 * earlier call would fail here.
 */
#include <gtest/gtest.h>

#include "desktop_test_support.hpp"
#include "tirna/platform/desktop/xdg.hpp"

namespace tirna::platform::desktop {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnvironment;

TEST(XdgFolders, TakeAbsoluteVariablesOnlyAndTheHomeDefaultsOtherwise) {
  testing::TempFolder home;
  ScopedEnvironment environment({{"HOME", home.path().string()},
                                 {"XDG_DATA_HOME", "relative/data"},
                                 {"XDG_CONFIG_HOME", ""},
                                 {"XDG_CACHE_HOME", (home / "c").string()},
                                 {"XDG_RUNTIME_DIR", std::nullopt}});
  EXPECT_EQ(data_home(), home / ".local/share");
  EXPECT_EQ(config_home(), home / ".config");
  EXPECT_EQ(cache_home(), home / "c");
  EXPECT_EQ(runtime_folder(), std::nullopt);
  EXPECT_EQ(applications_folder(), home / ".local/share/applications");
  EXPECT_EQ(desktop_folder(), home / "Desktop");

  fs::create_directories(home / ".config");
  // The longer key ending in DIRX comes first, so a match by prefix alone would give /nope.
  testing::write_file(home / ".config" / "user-dirs.dirs",
                      "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIRX=\"/nope\"\nXDG_DESKTOP_DIR=\"$HOME/Рабочий стол\"\n");
  EXPECT_EQ(desktop_folder(), home / "Рабочий стол");
  testing::write_file(home / ".config" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"/srv/desk\"\n");
  EXPECT_EQ(desktop_folder(), fs::path("/srv/desk"));
  // Unquoted and relative, so the home default is expected again.
  testing::write_file(home / ".config" / "user-dirs.dirs", "XDG_DESKTOP_DIR=desk\n");
  EXPECT_EQ(desktop_folder(), home / "Desktop");
}

}  // namespace
}  // namespace tirna::platform::desktop
