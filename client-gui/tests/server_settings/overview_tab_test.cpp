/*
 * Drives the server tab: handing the server on, deleting it, leaving it, and managing its picture.
 * The owner gets transfer and delete, everybody else gets leave, and the avatar buttons follow the
 * channels right. The dangerous buttons stay disabled until a candidate is picked or a box is
 * ticked, and sending the command clears that choice again. The system's file dialog is replaced
 * by the fixture's own path, so uploads run without a real one.
 */
#include "server_settings_fixture.hpp"

namespace tirna::gui::server_settings_tests {
namespace {

using backend::BackendCommand;
using backend::BackendEvent;

class OverviewTab : public testing::ServerSettingsTest {
 protected:
  // The base set-up runs first because app() is used right after it. The lambda reads the member
  // `chosen` at each call, so a test can change the dialog's answer between two clicks.
  void SetUp() override {
    ServerSettingsTest::SetUp();
    app().desktop.choose_picture = [this]() -> std::optional<std::filesystem::path> { return chosen; };
  }
  // A missing label is reported as a failure as well as giving false; otherwise
  // EXPECT_FALSE(enabled(...)) would pass for a button that is not drawn at all.
  bool enabled(std::string_view text) {
    const auto label = platform::ui::find_label(text);
    EXPECT_TRUE(label) << text;
    return label && label->enabled;
  }
  // Empty means the user cancelled the dialog.
  std::optional<std::filesystem::path> chosen;
};

TEST_F(OverviewTab, TheOwnerHandsTheServerOnOrDeletesItEachWithAFreshConfirmation) {
  members(0, 0, true);
  tab("⚙ Server");
  EXPECT_TRUE(shown("Team"));
  EXPECT_FALSE(enabled("Transfer ownership"));
  EXPECT_FALSE(enabled("Delete server"));
  EXPECT_FALSE(shown("Leave server"));
  click("to whom…");
  EXPECT_FALSE(shown("anna")) << "the owner is no candidate";
  click("vera");
  EXPECT_TRUE(shown("vera"));
  EXPECT_TRUE(enabled("Transfer ownership"));
  click("Transfer ownership");
  const auto transfers = sent<BackendCommand::TransferServerOwnership>();
  ASSERT_EQ(transfers.size(), 1u);
  EXPECT_EQ(transfers[0].user_id, vera);
  // The candidate is forgotten once the command is sent, so a second transfer needs a new choice.
  EXPECT_FALSE(state().server_settings.transfer_to);
  EXPECT_TRUE(shown("to whom…"));

  click("I understand: the server will be deleted with all channels and messages");
  EXPECT_TRUE(enabled("Delete server"));
  testing::write_shot(driver(), "server-settings-overview");
  click("Delete server");
  EXPECT_EQ(sent<BackendCommand::DeleteServer>().size(), 1u);
  EXPECT_FALSE(state().server_settings.danger_confirmed);
  EXPECT_FALSE(enabled("Delete server"));
}

TEST_F(OverviewTab, EverybodyElseMayOnlyLeaveAndTheChannelsRightManagesTheAvatar) {
  // Rank 900 with all eight low bits set still does not make an owner: transfer stays hidden and
  // leaving is what remains.
  members(900, 0xFF);
  tab("⚙ Server");
  EXPECT_FALSE(shown("Transfer ownership"));
  EXPECT_FALSE(enabled("Leave server"));
  EXPECT_TRUE(shown("🖼 upload"));
  EXPECT_FALSE(shown("🗑")) << "no picture yet";
  click("🖼 upload");
  EXPECT_TRUE(sent<BackendCommand::SetServerAvatar>().empty()) << "a cancelled dialog sends nothing";
  chosen = "/tmp/team.png";
  click("🖼 upload");
  ASSERT_EQ(sent<BackendCommand::SetServerAvatar>().size(), 1u);
  EXPECT_EQ(sent<BackendCommand::SetServerAvatar>()[0].path, "/tmp/team.png");

  // A picture of 4 × 4 pixels with 4 bytes each, 64 bytes in all. Its arrival is what brings up
  // the remove button.
  push(BackendEvent::ServerAvatar{backend::DecodedImage{4, 4, common::Bytes(4 * 4 * 4, 200)}, server});
  frames();
  click("🗑");
  EXPECT_EQ(sent<BackendCommand::RemoveServerAvatar>().size(), 1u);

  click("I understand: I can come back only with an invite");
  click("Leave server");
  EXPECT_EQ(sent<BackendCommand::LeaveServer>().size(), 1u);
  EXPECT_FALSE(state().server_settings.danger_confirmed);

  // Bit 1 lacks the channels right: the upload button goes, the avatar section itself stays.
  members(900, 1);
  EXPECT_FALSE(shown("🖼 upload"));
  EXPECT_TRUE(shown("Server avatar"));
}

}  // namespace
}  // namespace tirna::gui::server_settings_tests
