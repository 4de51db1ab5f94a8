// Two apps on one test node, driven through their windows: a conversation with messages, a reply,
// a reaction, an edit and a deletion; a picture and a file that arrive and open; a voice note
// recorded from the test tone and played; a server with two channels in the rail and the list.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>

#include "gui_test_support.hpp"
#include "window_on_test_node.hpp"
#include "tirna/platform/ui/image.hpp"
#include "tirna/platform/ui/labels.hpp"

namespace tirna::gui::app_tests {
namespace {

namespace ui = platform::ui;
using testing::conversation_with;
using namespace std::chrono_literals;

bool label_containing(std::string_view text) {
  for (const auto& label : ui::frame_labels())
    if (label.text.find(text) != std::string::npos) return true;
  return false;
}

// The id of the first message of the conversation whose text holds `text`.
std::optional<std::int64_t> message_with(const UiState& state, const Uuid& conversation, std::string_view text) {
  const auto found = state.messages.find(conversation);
  if (found == state.messages.end()) return std::nullopt;
  for (const auto& e : found->second)
    if (e.text.find(text) != std::string::npos) return e.message_id;
  return std::nullopt;
}

std::string texts(const UiState& state, const Uuid& conversation) {
  std::string all;
  const auto found = state.messages.find(conversation);
  if (found != state.messages.end())
    for (const auto& e : found->second) all += "\n" + std::to_string(e.message_id) + ": " + e.text;
  return all;
}

class ChatEndToEnd : public testing::WindowOnTestNode {
 protected:
  void SetUp() override {
    ::setenv("TIRNA_VOICE_TEST_TONE", "1", 1);
    WindowOnTestNode::SetUp();
  }
  void TearDown() override { ::unsetenv("TIRNA_VOICE_TEST_TONE"); }
  // Frames until `done`, the periodic sync going out every 40 frames.
  template <class Done>
  bool arrives(Done done) {
    return frames_until(done, 120s, 40);
  }
  void write(std::string_view text) {
    type_into("Write a message...", text);
    driver->key(ui::Key::Enter);
    driver->run_until_idle();
  }
  // Opens the bubble's menu and picks the item. The pointer rests on the bubble first, as a
  // hand would; a right click that did not open the menu (the row was still settling) is repeated.
  bool from_menu(std::string_view bubble, std::string_view item) {
    std::optional<ui::Label> entry;
    for (int attempt = 0; attempt < 5 && !entry; ++attempt) {
      driver->run_until_idle();
      const auto label = ui::find_label(bubble);
      if (!label) return false;
      driver->move_mouse(label->rect.center());
      driver->run_frame();
      driver->click(label->rect.center(), ui::MouseButton::Secondary);
      driver->run_until_idle();
      entry = ui::find_label(item);
    }
    if (!entry) {
      ADD_FAILURE() << "no " << item << " in the menu of " << bubble << ": " << testing::labels_text();
      return false;
    }
    driver->move_mouse(entry->rect.center());
    driver->run_frame();
    driver->press();
    driver->release();
    driver->run_until_idle();
    return true;
  }
  // Clicks a button that may still be moving (an own bubble widening to its editor): the pointer
  // rests on it until the frames settle, then presses where it is now.
  bool press_settled(std::string_view text) {
    driver->run_until_idle();
    auto label = ui::find_label(text);
    if (!label) return false;
    driver->move_mouse(label->rect.center());
    driver->run_until_idle();
    label = ui::find_label(text);
    if (!label) return false;
    driver->click(label->rect.center());
    driver->run_until_idle();
    return true;
  }
  void look(const std::string& name) {
    driver->run_until_idle();
    shot(name);
  }
};

TEST_F(ChatEndToEnd, TwoUsersTalkSendFilesAndAVoiceNoteAndOneMakesAServer) {
  auto b = signed_in_app("boris");
  auto a = signed_in_app("anna");
  ASSERT_TRUE(a && b && a->signed_in() && b->signed_in());
  UiState& as = *a->signed_in();
  UiState& bs = *b->signed_in();

  // A starts the conversation from the sidebar's form and writes.
  ASSERT_TRUE(click("New conversation"));
  as.new_conversation_names = "boris";  // the names field has no label of its own
  ASSERT_TRUE(click("Create"));
  ASSERT_TRUE(arrives([&] { return conversation_with(as, "boris").has_value(); })) << as.status;
  const Uuid at_a = *conversation_with(as, "boris");
  ASSERT_TRUE(click("boris")) << testing::labels_text();
  write("hello boris");
  write("a typo here");
  ASSERT_TRUE(arrives([&] { return message_with(as, at_a, "a typo here").has_value(); })) << as.status;

  // B finds it, writes back, replies to A's first message and reacts to it.
  show(*b);
  ASSERT_TRUE(arrives([&] { return conversation_with(bs, "anna").has_value(); })) << bs.status;
  const Uuid at_b = *conversation_with(bs, "anna");
  ASSERT_TRUE(arrives([&] { return message_with(bs, at_b, "a typo here").has_value(); }));
  ASSERT_TRUE(click("anna")) << testing::labels_text();
  write("hi anna");
  ASSERT_TRUE(from_menu("hello boris", "↩ Reply")) << testing::labels_text();
  ASSERT_TRUE(ui::find_label("Reply to anna")) << testing::labels_text();
  write("glad you wrote");
  ASSERT_TRUE(from_menu("hello boris", "👍")) << testing::labels_text();
  const std::int64_t hello_at_b = *message_with(bs, at_b, "hello boris");
  look("chat-voice-e2e-boris-replies");

  // A sees the answer, the reply's quote and the reaction; edits one message and deletes another.
  show(*a);
  const std::int64_t hello = *message_with(as, at_a, "hello boris");
  ASSERT_TRUE(arrives([&] {
    const auto reply = message_with(as, at_a, "glad you wrote");
    return reply && as.reply_links[at_a].contains(*reply) && !as.reactions[at_a][hello]["👍"].empty();
  })) << as.status;
  EXPECT_EQ(as.reply_links[at_a][*message_with(as, at_a, "glad you wrote")], hello);
  EXPECT_TRUE(ui::find_label("👍 1")) << testing::labels_text();
  ASSERT_TRUE(from_menu("hello boris", "✏ Edit")) << testing::labels_text();
  const auto editor = ui::find_label("hello boris", ui::Role::TextField);
  ASSERT_TRUE(editor) << testing::labels_text();
  driver->click(editor->rect.center());
  driver->key(ui::Key::End);
  driver->type_text(", again");
  ASSERT_TRUE(press_settled("Save"));
  EXPECT_TRUE(message_with(as, at_a, "hello boris, again")) << texts(as, at_a);
  ASSERT_TRUE(from_menu("a typo here", "🗑 Delete")) << testing::labels_text();
  look("chat-voice-e2e-anna-edits");

  // A picture and a file, dropped on A's window.
  std::vector<std::uint8_t> pixels(96 * 64 * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t(i % 4 == 3 ? 255 : (i * 7) % 256);
  const auto picture = profiles.path() / "sunset.png";
  ASSERT_TRUE(ui::write_png(ui::Image{96, 64, pixels}, picture).has_value());
  const auto document = profiles.path() / "plan.pdf";
  const std::string pdf = "%PDF-1.4\n1 0 obj << >> endobj\ntrailer << >>\n%%EOF\n";
  std::ofstream(document, std::ios::binary) << pdf;
  driver->drop_files({picture.string(), document.string()});
  driver->run_frame();

  // A records a voice note from the tone and sends it.
  ASSERT_TRUE(click("Record a voice message"));
  ASSERT_TRUE(frames_until([&] { return as.recording && as.recording->samples.size() >= 36000; }, 60s))
      << as.status;
  look("chat-voice-e2e-recording");
  ASSERT_TRUE(click("Send"));
  ASSERT_TRUE(arrives([&] {
    return message_with(as, at_a, "plan.pdf") && message_with(as, at_a, "photo.jpg") &&
           message_with(as, at_a, "Voice message");
  })) << as.status << texts(as, at_a);

  // B sees the edit and the deletion, opens the picture, saves the file and plays the note.
  show(*b);
  ASSERT_TRUE(arrives([&] {
    return message_with(bs, at_b, "hello boris, again") && bs.deleted_messages[at_b].size() == 1 &&
           message_with(bs, at_b, "Voice message") && message_with(bs, at_b, "plan.pdf") &&
           message_with(bs, at_b, "photo.jpg");
  })) << bs.status << texts(bs, at_b);
  EXPECT_TRUE(bs.edited_messages[at_b].contains(hello_at_b));
  ASSERT_TRUE(arrives([&] { return ui::find_label("Listen") && ui::find_label("Save") && ui::find_label("Photo"); }))
      << testing::labels_text();
  look("chat-voice-e2e-boris-files");
  ASSERT_TRUE(click("Photo"));
  ASSERT_TRUE(arrives([&] { return bs.image_viewer.has_value(); }));
  look("chat-voice-e2e-boris-picture");
  driver->key(ui::Key::Escape);
  driver->run_until_idle();
  ASSERT_FALSE(bs.image_viewer);
  auto dialog = std::make_shared<testing::FakeSaveDialog>();
  const auto chosen = profiles.path() / "saved-plan.pdf";
  dialog->answer = std::optional(chosen);
  b->desktop.save_dialog = dialog;
  ASSERT_TRUE(click("Save"));
  ASSERT_TRUE(arrives([&] { return std::filesystem::exists(chosen); })) << bs.status;
  EXPECT_EQ(dialog->requests.at(0).suggested_name, "plan.pdf");
  std::ifstream saved(chosen, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), pdf);
  ASSERT_TRUE(click("Listen"));
  driver->run_frame();
  ASSERT_TRUE(bs.voice_playback) << bs.status;
  EXPECT_GE(bs.voice_playback->duration, 0.7f);
  look("chat-voice-e2e-boris-plays");

  // A makes a server with two channels.
  show(*a);
  ASSERT_TRUE(click("Add a server"));
  type_into("server name", "Team");
  type_into("general", "lobby");
  ASSERT_TRUE(click("Create server"));
  ASSERT_TRUE(arrives([&] { return !as.servers.empty() && as.servers[0].name == "Team"; })) << as.status;
  const Uuid team = as.servers[0].id;
  ASSERT_TRUE(click("Team")) << testing::labels_text();
  ASSERT_TRUE(arrives([&] { return as.channels[team].size() == 1 && as.can_manage_channels[team]; })) << as.status;
  as.new_channel_name = "news";  // the field has no label of its own
  ASSERT_TRUE(click("Create"));
  ASSERT_TRUE(arrives([&] { return as.channels[team].size() == 2 && label_containing("news"); })) << as.status;
  EXPECT_TRUE(label_containing("lobby"));
  look("chat-voice-e2e-server");
}

}  // namespace
}  // namespace tirna::gui::app_tests
