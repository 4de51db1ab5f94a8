/*
 * Checks how a target is handed to xdg-open, by placing a recording program of that name first in
 * PATH.
 */
#include <gtest/gtest.h>

#include "desktop_test_support.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/platform/desktop/open.hpp"

namespace tirna::platform::desktop {
namespace {

namespace fs = std::filesystem;

TEST(OpenWithDefaultApplication, HandsTheTargetToXdgOpenAsOneArgument) {
  testing::TempFolder folder;
  const fs::path record = folder / "record";
  fs::create_directory(folder / "bin");
  testing::write_recording_program(folder / "bin" / "xdg-open", record);
  testing::ScopedEnvironment path({{"PATH", (folder / "bin").string() + ":/usr/bin:/bin"}});

  for (const std::string target : {"https://example.org/a b?q=$(id)&x='1';rm -rf ~", "-v", "/files/a\"b`c`.png"}) {
    // Without this, the wait below could return the record of the previous target.
    fs::remove(record);
    ASSERT_TRUE(open_with_default_application(target));
    const auto lines = testing::wait_for_record(record);
    ASSERT_EQ(lines.size(), 2u) << target;
    // A bare "-v" would be read as an option, so it arrives as the relative path "./-v"; the other
    // targets arrive unchanged, shell characters included.
    EXPECT_EQ(lines[0], target == "-v" ? "./-v" : target);
  }
  const auto empty = open_with_default_application("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), common::message_error("gui-open-with-default-application-2").text());

  // No xdg-open can be found here, so the launch itself must fail.
  testing::ScopedEnvironment no_path({{"PATH", (folder / "nothing").string()}});
  EXPECT_FALSE(open_with_default_application("https://example.org"));
}

}  // namespace
}  // namespace tirna::platform::desktop
