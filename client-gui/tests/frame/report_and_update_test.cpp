/*
 * Checks the text of the problem report and the banner that updates the program. The report tests
 * raise errors on the status line and compare the text built from the state and the driver's
 * clock, both directly and through the clipboard. The update tests replace the updater with a
 * channel whose sending end the fixture keeps, so the test itself plays the updater and decides
 * when and how an attempt ends.
 */
#include <gtest/gtest.h>

#include "frame/problem_report.hpp"
#include "gui_test_support.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/desktop/platform_facts.hpp"
#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/panels.hpp"

namespace tirna::gui::frame_tests {
namespace {

namespace ui = platform::ui;
namespace desktop = platform::desktop;
using namespace std::chrono_literals;

class ProblemReport : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    sign_in();
    driver().clock().set_utc_offset(3h);
  }
  std::string report() { return problem_report_text(state(), driver().clock().wall_now()); }
  // The frame lets each error stand on the status line before the next one replaces it.
  void show_error(std::string text) {
    set_status(state(), std::move(text), true);
    driver().run_frame();
  }
};

TEST_F(ProblemReport, WithoutErrorsTheReportEndsWithNone) {
  // The clock is set in UTC, 05:04:03, and the fixture's offset of three hours makes the report
  // say 08:04:03 +03:00.
  driver().clock().set_wall(std::chrono::sys_days{std::chrono::year{2026} / 12 / 17} + 5h + 4min + 3s);
  EXPECT_EQ(report(),
            "Tirna 0.7.16 — desktop app linux " + std::string(desktop::kArchitecture) +
                "\n"
                "Address: anna@testnode\n"
                "Time: 2026-12-17 08:04:03 +03:00\n"
                "Recent errors:\n"
                "  none\n");
}

TEST_F(ProblemReport, ListsTheLastTwentyErrorsOnceEachOldestFirst) {
  show_error("A");
  show_error("A");  // kept on the line: one entry
  show_error("B");
  show_error("A");
  // With room for twenty, these 25 push out A, B and e0 to e4, leaving e5 to e24.
  for (int i = 0; i < 25; ++i) show_error("e" + std::to_string(i));
  const std::string text = report();
  // Four lines stand above the entries: program, address, time and heading. With twenty errors
  // that makes 24 line ends.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4 + 20);
  EXPECT_EQ(text.find(" A\n"), std::string::npos);
  EXPECT_NE(text.find(" e5\n  "), std::string::npos);
  EXPECT_TRUE(text.ends_with(" e24\n"));
}

TEST_F(ProblemReport, TheButtonCopiesAFreshReportAndSaysSo) {
  // The report is drawn alone in place of the main frame.
  driver().set_frame([this] { ui::central_panel([this] { render_problem_report(state()); }); });
  driver().run_until_idle();
  EXPECT_FALSE(ui::find_label("Copied — paste it into a conversation (Ctrl+V)."));
  ASSERT_TRUE(driver().click_label("Copy details for a report")) << testing::labels_text();
  driver().run_until_idle();
  EXPECT_TRUE(state().report_copied);
  EXPECT_TRUE(ui::find_label("Copied — paste it into a conversation (Ctrl+V).")) << testing::labels_text();
  testing::write_shot(driver(), "problem-report");
  std::string first;
  driver().set_frame([&] { first = ui::clipboard_text(); });
  driver().run_frame();
  // The time is part of the text, so this holds only while the clock shows the same second as at
  // the click.
  EXPECT_EQ(first, report());

  i18n::set_language("ru");
  driver().set_frame([this] { ui::central_panel([this] { render_problem_report(state()); }); });
  driver().run_until_idle();
  EXPECT_TRUE(ui::find_label(i18n::tr("gui-report-title"))) << testing::labels_text();
  // A missing translation that fell back to English would pass the check above, but not this one.
  EXPECT_NE(std::string(i18n::tr("gui-report-title")), "Report a problem");
  EXPECT_TRUE(report().starts_with("Tirna 0.7.16 — ")) << report();
  // The language is shared by the whole program, so it is set back for the tests that follow. The
  // checks since the switch are all EXPECT, which do not leave the test early.
  i18n::set_language("en");
}

class UpdateBanner : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    app().desktop.start_update = [this](std::string address) {
      addresses.push_back(address);
      auto [sender, receiver] = desktop::make_update_channel();
      senders.push_back(std::move(sender));
      // A structured binding is not moved implicitly on return, so the move is written out.
      return std::move(receiver);
    };
    sign_in();
    state().client_update.emplace("0.8.0", "https://node.example/install.html");
    driver().run_until_idle();
  }
  std::vector<std::string> addresses;
  // One sender for each attempt, in the order of the clicks. Keeping it here holds the channel
  // open until the test sends an outcome or drops it.
  std::vector<desktop::UpdateSender> senders;
};

TEST_F(UpdateBanner, AFailureShowsWhyAndOffersTheButtonAgain) {
  ASSERT_TRUE(driver().click_label("⬆ Update to 0.8.0")) << testing::labels_text();
  driver().run_until_idle();
  ASSERT_EQ(addresses, std::vector<std::string>{"https://node.example/install.html"});
  EXPECT_TRUE(ui::find_label("Updating…")) << testing::labels_text();

  senders[0].send(desktop::UpdateFailed{"the signature does not hold"});
  driver().run_until_idle();
  EXPECT_TRUE(ui::find_label("Not updated: the signature does not hold")) << testing::labels_text();
  EXPECT_TRUE(ui::find_label("⬆ Update to 0.8.0"));
  EXPECT_FALSE(ui::find_label("Updating…"));
  driver().move_mouse({600, 300});  // no tooltip over the row
  driver().run_until_idle();
  testing::write_shot(driver(), "update-failed");

  // A newer version is offered while the old failure is still on show, and the button takes the
  // new number.
  state().client_update.emplace("0.8.1", "https://node.example/install.html");
  driver().run_until_idle();
  ASSERT_TRUE(driver().click_label("⬆ Update to 0.8.1")) << testing::labels_text();
  driver().run_until_idle();
  EXPECT_FALSE(state().update_error);  // a new attempt clears the old failure at once
  EXPECT_EQ(senders.size(), 2u);
}

TEST_F(UpdateBanner, AThreadGoneWithoutAWordLooksLikeOneAtWorkAndDoneClosesTheWindow) {
  ASSERT_TRUE(driver().click_label("⬆ Update to 0.8.0")) << testing::labels_text();
  senders.clear();  // the thread ended without sending
  driver().run_until_idle();
  EXPECT_TRUE(ui::find_label("Updating…")) << testing::labels_text();
  EXPECT_FALSE(driver().close_requested());

  // Dropping the receiving end by hand brings the button back, since the lost updater will never
  // report.
  state().update_result.reset();
  driver().run_until_idle();
  ASSERT_TRUE(driver().click_label("⬆ Update to 0.8.0")) << testing::labels_text();
  // The list was emptied above, so the first sender now belongs to the second attempt.
  senders[0].send(desktop::UpdateDone{});
  driver().run_until_idle();
  EXPECT_TRUE(driver().close_requested());
}

}  // namespace
}  // namespace tirna::gui::frame_tests
