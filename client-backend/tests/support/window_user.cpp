/*
 * Provides two kinds of test user and some checks on the node's request log. One acts through a
 * backend window and uses the marker command to know when its work is done; the other calls the
 * core library directly, blocking on its own runtime for each step. The log helpers work by
 * position: a test notes the count, acts, then looks at what was added.
 */
#include "window_user.hpp"

#include <algorithm>
#include <utility>

#include "tirna/core/groups/accept_welcomes.hpp"
#include "tirna/core/session/finish_connect.hpp"
#include "tirna/core/session/key_package_upload.hpp"
#include "tirna/core/session/sending.hpp"
#include "tirna/core/store/store.hpp"

namespace tirna::backend::testing {

WindowUser::WindowUser(const testnode::TestNode& node, const std::filesystem::path& folder, std::string name,
                           BackendOptions options)
    : window(std::move(options)), name(std::move(name)), node_address_(node.address()), profile_(folder / this->name) {
  window.send(BackendCommand::Register{
      .node_address = node_address_, .profile_dir = profile_, .username = this->name, .invite = std::nullopt});
  id = window.next_as<BackendEvent::Registered>().user_id;
  settle();
}

void WindowUser::settle() {
  window.send(marker_command());
  window.wait_until(is_marker_answer);
  // Clears the whole skipped list, including events kept by earlier waits, so read skipped()
  // before settling.
  window.forget_skipped();
}

CoreUser::CoreUser(const testnode::TestNode& node, const std::filesystem::path& folder, std::string name,
                   std::uint8_t seed)
    : name(std::move(name)) {
  const auto profile = folder / this->name;
  std::filesystem::create_directories(profile);
  auto store = core::testing::must(runtime_.block_on(core::Store::open(profile / core::kStoreFileName)), "store");
  core::ConnectRequest request{.node_address = node.address(),
                               .profile_folder = profile,
                               .username = this->name,
                               .identity = core::testing::identity_of(seed),
                               .store = std::move(store),
                               .invite = std::nullopt,
                               .secret_entered = true};
  session_ = core::testing::must(runtime_.block_on(core::finish_connect(std::move(request))), "sign-in");
  id = session_->user_id();
  core::testing::must(runtime_.block_on(core::upload_key_packages(*session_)), "key packages");
}

// The session is ended while the runtime can still run its work; runtime_ is declared first and so
// is destroyed after session_.
CoreUser::~CoreUser() { runtime_.block_on(session_->end()); }

void CoreUser::accept_welcomes() {
  core::testing::must(runtime_.block_on(core::accept_pending_welcomes(*session_)), "welcomes");
}

std::int64_t CoreUser::send(const common::Uuid& conversation, std::string_view text) {
  return core::testing::must(runtime_.block_on(core::send_message(*session_, conversation, text)), "send");
}

void WindowUser::sign_in_again() {
  window.send(BackendCommand::Login{node_address_, profile_, name});
  window.wait_for<BackendEvent::LoggedIn>();
  settle();
}

std::vector<testnode::SeenRequest> requests_since(const testnode::TestNode& node, std::size_t from) {
  auto all = node.requests();
  // Keeps the start iterator within the log. With five requests, `from` 3 yields the last two and
  // `from` 5 yields none.
  if (from >= all.size()) return {};
  return {std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(from)), std::make_move_iterator(all.end())};
}

std::size_t request_count(const testnode::TestNode& node) { return node.requests().size(); }

bool any_change(const std::vector<testnode::SeenRequest>& requests, std::string_view prefix) {
  return std::ranges::any_of(requests, [&](const testnode::SeenRequest& seen) {
    // The prefix is compared as plain text, so "/a" also matches "/ab".
    return seen.method != "GET" && std::string_view(seen.target).starts_with(prefix);
  });
}

}  // namespace tirna::backend::testing
