/*
 * Checks the two history banners of a signed-in window: the offer on a new device and the request
 * from another device. Backend events are pushed in, frames run until idle, and the banners are
 * then read by their label text and worked through their buttons. The offer moves through stages,
 * and its text and buttons depend on the stage as well as on the latest transfer status. The
 * request depends on the length of the request list and on whether the settings are open.
 */
#include <gtest/gtest.h>

#include "people/history_banners.hpp"
#include "people_frame_support.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/platform/ui/panels.hpp"

namespace tirna::gui::people_tests {
namespace {

using backend::BackendCommand;
using backend::BackendEvent;
using platform::ui::find_label;
using platform::ui::panel_rect;

constexpr std::string_view kOffer =
    "This is a new device. Transfer your message history here from another of your devices?";
constexpr std::string_view kRequest =
    "Another of your devices is asking for your message history — compare the code and transfer.";

class HistoryBanners : public testing::PeopleTest {
 protected:
  // The base class has to set up the app before sign_in can use it. Running until idle lets the
  // first signed-in frames settle before a test pushes its event.
  void SetUp() override {
    PeopleTest::SetUp();
    sign_in();
    driver().run_until_idle();
  }
  // The settled flag, and not the text, tells the banner that the transfer has ended: the same
  // code is pushed with false and then true, and only the second brings the "Close" button.
  void status(std::string_view code, bool settled) {
    push(BackendEvent::HistoryTransferStatus{common::message_error("gui-app-render-devices-section-11",
                                                                    {{"name", "this"}, {"code", code}}),
                                             settled});
    driver().run_until_idle();
  }
  // The id is new on each call, so two requests from "phone" are still different requests.
  backend::HistoryTransferRequest request(std::string code) { return {"phone", Uuid::random_v4(), std::move(code)}; }
};

TEST_F(HistoryBanners, TheOfferGoesFromOfferedToRequestedToClosed) {
  EXPECT_FALSE(find_label(kOffer));
  push(BackendEvent::HistoryOffer{});
  driver().run_until_idle();
  ASSERT_TRUE(find_label(kOffer)) << testing::labels_text();
  // A status can arrive before the user has answered. It must not replace the question or take its
  // two buttons away.
  status("111111", false);
  EXPECT_TRUE(find_label(kOffer)) << "a status while still offered is not shown";
  EXPECT_TRUE(find_label("Transfer") && find_label("No need"));

  ASSERT_TRUE(driver().click_label("Transfer"));
  driver().run_until_idle();
  EXPECT_EQ(sent<BackendCommand::RequestHistoryTransfer>().size(), 1u);
  EXPECT_TRUE(find_label(kOffer)) << "no status yet: the offer text, without buttons";
  EXPECT_FALSE(find_label("Transfer") || find_label("No need") || find_label("Close"));

  status("482913", false);
  const std::string shown = "“this” asks for history · code 482913";
  EXPECT_TRUE(find_label(shown)) << testing::labels_text();
  EXPECT_FALSE(find_label("Close")) << "not before the transfer has ended";
  testing::write_shot(driver(), "history-offer-code");
  status("482913", true);
  ASSERT_TRUE(driver().click_label("Close"));
  driver().run_until_idle();
  EXPECT_FALSE(find_label(shown));
  EXPECT_FALSE(panel_rect("history_offer") && find_label(kOffer));
  // Closing a finished transfer is a local matter. The dismiss command belongs to "No need" alone.
  EXPECT_TRUE(sent<BackendCommand::DismissHistoryOffer>().empty());
}

TEST_F(HistoryBanners, NoNeedHidesTheOfferAndTellsTheBackend) {
  push(BackendEvent::HistoryOffer{});
  driver().run_until_idle();
  ASSERT_TRUE(driver().click_label("No need"));
  driver().run_until_idle();
  EXPECT_EQ(sent<BackendCommand::DismissHistoryOffer>().size(), 1u);
  EXPECT_FALSE(find_label(kOffer));
}

TEST_F(HistoryBanners, TheRequestBannerHidesUntilTheListGrowsAndWhileTheSettingsAreOpen) {
  push(BackendEvent::HistoryOffer{});
  push(BackendEvent::HistoryTransfers{{request("1")}});
  driver().run_until_idle();
  const auto offer = find_label(kOffer);
  const auto asking = find_label(kRequest);
  ASSERT_TRUE(offer && asking) << testing::labels_text();
  EXPECT_LT(offer->rect.min.y, asking->rect.min.y) << "the offer above the request";

  ASSERT_TRUE(driver().click_label("Hide"));
  driver().run_until_idle();
  EXPECT_FALSE(find_label(kRequest));
  // This is a different request, but the list still has one entry, and the banner goes by length.
  // Two entries are more than the one that was hidden, so the next push brings it back.
  push(BackendEvent::HistoryTransfers{{request("2")}});
  driver().run_until_idle();
  EXPECT_FALSE(find_label(kRequest)) << "a list no longer than before";
  push(BackendEvent::HistoryTransfers{{request("2"), request("3")}});
  driver().run_until_idle();
  ASSERT_TRUE(find_label(kRequest)) << "a second request shows it again";

  ASSERT_TRUE(driver().click_label("Open “Devices”"));
  driver().run_until_idle();
  EXPECT_TRUE(state().settings_open);
  EXPECT_EQ(sent<BackendCommand::LoadDevices>().size(), 1u);
  EXPECT_FALSE(find_label(kRequest)) << "hidden while the settings are open";
  // Opening the settings only covers the banner and does not count as "Hide", so it returns with
  // the same list once they close.
  state().settings_open = false;
  driver().run_until_idle();
  EXPECT_TRUE(find_label(kRequest));
}

}  // namespace
}  // namespace tirna::gui::people_tests
