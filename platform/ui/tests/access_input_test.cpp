// What an accessibility layer reads of a frame (ids kept from frame to frame, what holds what, a
// field's name and text) and what it can do: activate a widget or set a field's text, which the
// next frame applies as if the user had done it.

#include <algorithm>
#include <vector>

#include "driver_fixture.hpp"
#include "tirna/platform/ui/access.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/panels.hpp"
#include "tirna/platform/ui/text.hpp"
#include "tirna/platform/ui/text_field.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::platform::ui {
namespace {

// Draws one panel with the widgets the tests act on and keeps their responses in members, so a
// test posts a request, runs a frame and looks at what changed.
class AccessInputTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    // Installed before the frames at the end of SetUp, so input_ is already filled in when a test
    // body posts its first request.
    driver().observe_frames([this](const AccessFrame& frame) {
      ++observed_;
      observed_labels_ = frame.labels.size();
      input_ = frame.input;
    });
    driver().set_frame([this] {
      central_panel([this] {
        // Adds up the clicks rather than keeping the last answer, so an activation applied twice
        // would show as 2.
        clicks_ += button("Send").clicked;
        checkbox("Mute", muted_);
        TextFieldOptions name;
        name.hint = "Username";
        // Stays true over later frames until a test resets it.
        name_changed_ |= text_field("name", name_, name).changed;
        TextFieldOptions password;
        password.hint = "Password";
        password.masked = true;
        password.secret = true;
        text_field("password", password_, password);
        // Meant for the row that follows, not for the label inside it, whose description stays
        // empty.
        set_next_accessible_label("Boris", std::nullopt, "Boris, unread: 3");
        row_clicks_ += frame("row", {}, [] { label("3 unread"); }).clicked;
        TextFormat covered;
        covered.spoiler = true;
        TextJob job;
        job.append("the end: ", {});
        job.append("he wins", covered);
        const SectionButton spoiler{1, "Spoiler"};
        text_ = rich_text("message", job, 400, revealed_ ? std::span<const SectionButton>() : std::span(&spoiler, 1));
        // Set after the text was drawn: the frame that reports the click still shows the cover,
        // and the next one passes no section button.
        revealed_ |= text_.clicked_section == 1;
      });
    });
    driver().run_until_idle();
  }
  // A missing label fails the test but does not stop it; the caller goes on with a default Label.
  static Label label_of(std::string_view text, std::optional<Role> role = std::nullopt) {
    const auto found = find_label(text, role);
    EXPECT_TRUE(found) << text;
    return found.value_or(Label{});
  }

  bool revealed_ = false;
  int clicks_ = 0;
  int row_clicks_ = 0;
  bool muted_ = false;
  bool name_changed_ = false;
  std::string name_;
  std::string password_;
  RichTextResponse text_;
  AccessInput input_;
  int observed_ = 0;
  std::size_t observed_labels_ = 0;
};

TEST_F(AccessInputTest, IdsStayFromFrameToFrameAndTheObserverSeesEachFrame) {
  std::vector<std::uint32_t> ids;
  for (const Label& label : frame_labels()) ids.push_back(label.id);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 0u), 0);
  // SetUp has already run frames, so the count is compared with its value here and not with a
  // fixed number.
  const int before = observed_;
  driver().run_frame();
  EXPECT_EQ(observed_, before + 1);
  EXPECT_EQ(observed_labels_, frame_labels().size());
  std::vector<std::uint32_t> again;
  for (const Label& label : frame_labels()) again.push_back(label.id);
  // Compares whole lists, so a change in the order of the labels fails as well as a changed id.
  EXPECT_EQ(again, ids);
}

TEST_F(AccessInputTest, WidgetsSitInsideTheirPanelAndAFrameWithALabelIsAListItemHoldingItsContents) {
  const auto& labels = frame_labels();
  const Label row = label_of("Boris", Role::ListItem);
  const Label inside = label_of("3 unread");
  // parent is an index into the frame's labels, not an id. It is checked first because a negative
  // one would turn into a huge index in the cast.
  ASSERT_GE(inside.parent, 0);
  EXPECT_EQ(labels[std::size_t(inside.parent)].id, row.id);
  EXPECT_TRUE(row.rect.contains(inside.rect.center())) << "the item covers the whole frame";
  EXPECT_EQ(row.description, "Boris, unread: 3");
  EXPECT_EQ(inside.description, "");
  ASSERT_GE(row.parent, 0);
  EXPECT_EQ(labels[std::size_t(row.parent)].role, Role::Panel);
}

TEST_F(AccessInputTest, AFieldIsNamedByItsHintAndAMaskedOneNeverGivesItsText) {
  // The strings are changed behind the fields' backs, so a frame has to run before the labels can
  // show them.
  name_ = "alice";
  password_ = "hunter2 secret";
  driver().run_frame();
  const Label name = label_of("alice", Role::TextField);
  EXPECT_EQ(name.field_name, "Username");
  EXPECT_EQ(name.value, "alice");
  // Found by its hint although the field now holds text, while the plain field above is found by
  // its value.
  const Label password = label_of("Password", Role::TextField);
  EXPECT_EQ(password.field_name, "Password");
  EXPECT_EQ(password.value, "");
  EXPECT_TRUE(password.masked);
  EXPECT_FALSE(name.masked);
  // Goes through every label, so the secret cannot turn up in the text of some other one either.
  for (const Label& label : frame_labels()) EXPECT_EQ(label.text.find("hunter2"), std::string::npos);
}

TEST_F(AccessInputTest, AnActivationIsAClickOfTheNextFrameOnly) {
  // Three requests are posted before a single frame, so they must all be kept and applied
  // together.
  input_.activate(label_of("Send").id);
  input_.activate(label_of("Mute").id);
  input_.activate(label_of("Boris").id);
  EXPECT_EQ(clicks_, 0) << "nothing before the next frame";
  driver().run_frame();
  EXPECT_EQ(clicks_, 1);
  EXPECT_TRUE(muted_);
  EXPECT_EQ(row_clicks_, 1);
  EXPECT_EQ(label_of("Send").event, AccessEvent::Click);
  EXPECT_EQ(label_of("Boris").event, AccessEvent::Click);
  EXPECT_TRUE(label_of("Mute").selected) << "checked";
  // A request applied again here would raise clicks_ to 2 and flip the checkbox back to unchecked.
  driver().run_frame();
  EXPECT_EQ(clicks_, 1);
  EXPECT_TRUE(muted_);
  EXPECT_EQ(label_of("Send").event, AccessEvent::None);
}

TEST_F(AccessInputTest, ASectionButtonIsAButtonWhoseActivationClicksItsSection) {
  const Label spoiler = label_of("Spoiler", Role::Button);
  // The label of the covered text carries blocks in place of the hidden words, so reading it does
  // not give them away.
  EXPECT_EQ(label_of("the end: ▒▒▒").role, Role::Text);
  input_.activate(spoiler.id);
  driver().run_frame();
  EXPECT_EQ(text_.clicked_section, 1);
  // revealed_ was set at the end of the previous frame, so this is the first one to draw the words
  // uncovered.
  driver().run_frame();
  EXPECT_TRUE(find_label("the end: he wins"));
  EXPECT_FALSE(find_label("Spoiler")) << "an uncovered spoiler is no button";
}

TEST_F(AccessInputTest, ASetTextReplacesTheFieldsTextEvenWhileItIsBeingEdited) {
  // The click puts the field into editing, so the text set below meets a live edit buffer.
  driver().click(label_of("", Role::TextField).rect.center());
  driver().type_text("bo");
  ASSERT_EQ(name_, "bo");
  // Typing has already set the flag; without the reset the check below would pass on that alone.
  name_changed_ = false;
  input_.set_text(label_of("bo", Role::TextField).id, "alice");
  driver().run_frame();
  EXPECT_EQ(name_, "alice");
  EXPECT_TRUE(name_changed_);
  EXPECT_EQ(label_of("alice", Role::TextField).event, AccessEvent::ValueChange);
  // The field has not been left, so these frames give an old edit buffer the chance to overwrite
  // the new text.
  driver().run_frames(2);
  EXPECT_EQ(name_, "alice") << "the toolkit's edit buffer does not write the old text back";
  // The same request to a field that is not being edited, found by its hint because it is still
  // empty.
  input_.set_text(label_of("Password", Role::TextField).id, "a long passphrase");
  driver().run_frame();
  EXPECT_EQ(password_, "a long passphrase");
}

TEST_F(AccessInputTest, ARequestForAWidgetNotDrawnIsDropped) {
  // Taken while the button is still among the labels; the frame run below no longer draws it.
  const std::uint32_t send = label_of("Send").id;
  driver().set_frame([] { central_panel([] { label("elsewhere"); }); });
  input_.activate(send);
  driver().run_frame();
  driver().set_frame([this] { central_panel([this] { clicks_ += button("Send").clicked; }); });
  // The button is back, so a request held over from the frame without it would now count as a
  // click.
  driver().run_frames(2);
  EXPECT_EQ(clicks_, 0);
}

}  // namespace
}  // namespace tirna::platform::ui
