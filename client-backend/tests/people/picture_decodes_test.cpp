// Pictures from others (avatars, server emoji and stickers) are decoded on the runtime's blocking
// pool by tasks of their own: the arm that fetched one returns to the loop while its decode still
// waits for the pool, and the refusal of a hostile one arrives once the pool gets to it.

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <future>

#include "bridge/event_queue.hpp"
#include "loop/backend_state.hpp"
#include "loop/dispatch.hpp"
#include "loop/wake.hpp"
#include "shared_node_test.hpp"
#include "signed_in_user.hpp"
#include "tirna/core/net/base64.hpp"
#include "tirna/testing/hostile_pictures.hpp"

namespace tirna::backend::testing::people_tests {
namespace {

using C = BackendCommand;
using E = BackendEvent;
using namespace std::chrono_literals;

class PictureDecodes : public SharedNodeTest {
 protected:
  // The pool's one thread waits until the test lets it go.
  void hold_the_pool() {
    boost::asio::post(runtime_.blocking_pool(), [held = held_.get_future().share()] { held.wait(); });
  }
  void release_the_pool() { held_.set_value(); }

  // The events sent so far, and those that come within `limit` until there are `count`.
  std::vector<E> events_within(std::chrono::milliseconds limit, std::size_t count) {
    std::vector<E> events;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (events.size() < count) {
      if (auto event = queue_->pop())
        events.push_back(std::move(*event));
      else if (std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
      else
        break;
    }
    return events;
  }

  TempFolder folder_;
  platform::async::Runtime runtime_{1, 1};
  std::promise<void> held_;
  std::shared_ptr<EventQueue> queue_ = std::make_shared<EventQueue>();
};

TEST_F(PictureDecodes, AHostilePictureIsRefusedOnThePoolWhileTheLoopGoesOn) {
  const std::filesystem::path profile = folder_.path() / "ivy";
  register_user(*node_, profile, "ivy").window.reset();
  Backend backend(EventSink(queue_, nullptr), SignalSender(std::make_shared<Wake>()), steady_monotonic_clock(),
                  runtime_.executor(), runtime_.blocking_pool());
  runtime_.block_on(backend.install_session(core_session_of(runtime_, *node_, profile, "ivy")));

  // An avatar of 1,500 empty progressive scans: one pass over the picture each for a decoder that
  // goes on after a warning.
  const std::string hostile = R"({"image_b64":")" +
                              core::to_b64(tirna::testing::progressive_jpeg_with_empty_scans(1024, 1024, 1500)) +
                              R"("})";
  const common::Uuid id = common::Uuid::random_v4();
  const struct {
    std::string path;
    C command;
    std::string_view refusal;
  } cases[] = {
      {"/v1/avatars/users/", C{C::FetchUserAvatar{id}}, "gui-backend-spawn-backend-41"},
      {"/v1/avatars/servers/", C{C::FetchServerAvatar{id}}, "gui-backend-spawn-backend-42"},
      {"/v1/emojis/", C{C::FetchEmojiImage{id}}, "gui-backend-spawn-backend-30"},
      {"/v1/stickers/", C{C::FetchStickerImage{id}}, "gui-backend-spawn-backend-30"},
  };
  hold_the_pool();
  for (const auto& c : cases) {
    node_->set_reply(c.path + id.to_string(), {.body = hostile});
    runtime_.block_on(run_command(backend, c.command));
  }
  EXPECT_TRUE(events_within(0ms, 1).empty()) << "a picture was decoded on the loop";

  release_the_pool();
  const auto refused = events_within(30s, std::size(cases));
  ASSERT_EQ(refused.size(), std::size(cases));
  for (std::size_t i = 0; i < refused.size(); ++i) {
    const auto* error = refused[i].as<E::Error>();
    ASSERT_NE(error, nullptr) << RecordingWindow::describe(refused[i]);
    EXPECT_EQ(error->text.id(), cases[i].refusal);
    ASSERT_NE(error->text.cause(), nullptr);
    EXPECT_EQ(error->text.cause()->id(), "gui-backend-decode-image-3");
  }
  runtime_.block_on(backend.sign_out());
}

}  // namespace
}  // namespace tirna::backend::testing::people_tests
