/*
 * Checks as a table when a path counts as lying inside the temp folder, and how paths are
 * normalised for that comparison.
 */
#include <gtest/gtest.h>

#include "tirna/platform/desktop/temp_folder.hpp"

namespace tirna::platform::desktop {
namespace {

TEST(InsideTempFolder, NeedsThePathInsideTheFolderAtAFolderBoundary) {
  struct Case {
    const char* path;
    const char* folder;
    bool inside;
  };
  // "/tmp2" shares only leading characters with "/tmp", the folder itself is not inside itself,
  // and an empty or root folder contains nothing.
  const Case cases[] = {
      {"/tmp/file-roller.x1/tirna", "/tmp", true},
      {"/tmp/x/tirna", "/tmp/", true},
      {"/tmp//x/tirna", "/tmp//", true},
      {"/tmp2/tirna", "/tmp", false},
      {"/tmp", "/tmp", false},
      {"/tmp/", "/tmp", false},
      {"/TMP/x/tirna", "/tmp", false},
      {"/home/a/tirna", "/tmp", false},
      {"/x/tirna", "", false},
      {"/x/tirna", "/", false},
      {"/run/user/1000/\xff/tirna", "/run/user/1000/\xfe", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(inside_temp_folder(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
  }
  // The invalid byte becomes U+FFFD, which is why \xff and \xfe match above.
  EXPECT_EQ(comparable_path("/a/\xff//"), "/a/\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tirna::platform::desktop
