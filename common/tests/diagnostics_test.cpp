/*
 * Checks where diagnostic lines end up: on standard error with a newline added, or in the
 * installed sink as they were written. The installed sink is state that outlasts a call, so the
 * second test finishes by installing null, which brings standard error back and leaves nothing
 * behind for other tests.
 */
#include "tirna/common/diagnostics.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tirna::common {
namespace {

struct Lines final : DiagnosticSink {
  void write(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

TEST(Diagnostics, LinesGoToTheStandardErrorStreamUntilASinkIsInstalled) {
  ::testing::internal::CaptureStderr();
  write_diagnostic("[devices] строка");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[devices] строка\n");
}

TEST(Diagnostics, AnInstalledSinkTakesEveryLineUntilItIsReplaced) {
  auto sink = std::make_shared<Lines>();
  // The setter returns the sink it replaces; null means that none was installed.
  EXPECT_EQ(set_diagnostic_sink(sink), nullptr);
  ::testing::internal::CaptureStderr();
  write_diagnostic("[history] one");
  // An empty line is still a line and must reach the sink.
  write_diagnostic("");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(sink->lines, (std::vector<std::string>{"[history] one", ""}));

  auto next = std::make_shared<Lines>();
  EXPECT_EQ(set_diagnostic_sink(next), sink);
  write_diagnostic("[history] two");
  EXPECT_EQ(sink->lines.size(), 2U);
  EXPECT_EQ(next->lines, std::vector<std::string>{"[history] two"});

  EXPECT_EQ(set_diagnostic_sink(nullptr), next);
  ::testing::internal::CaptureStderr();
  write_diagnostic("[history] three");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[history] three\n");
  EXPECT_EQ(next->lines.size(), 1U);
}

}  // namespace
}  // namespace tirna::common
