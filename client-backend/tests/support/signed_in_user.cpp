/*
 * Builds signed-in users for tests, each with a backend window and a profile folder. Registering
 * or signing in sends one command, takes its answer as the very next event, then sends a marker
 * command and drains events up to the marker's answer. That leaves the window's queue at a known
 * point, which later helpers rely on when they read exactly one event as their answer.
 * Conversations build on this: the owner starts one, then the other members take the invitation
 * and renew their keys in turn.
 */
#include "signed_in_user.hpp"

#include <atomic>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core_test_support.hpp"
#include "tirna/core/session/finish_connect.hpp"
#include "tirna/core/store/kv_view.hpp"
#include "tirna/core/store/store.hpp"
#include "tirna/crypto/identity.hpp"

namespace tirna::backend::testing {

std::vector<BackendEvent> settle(RecordingWindow& window) {
  window.send(marker_command());
  std::vector<BackendEvent> before;
  while (true) {
    BackendEvent event = window.next();
    // The marker's answer itself is dropped; the events before it are returned in arrival order.
    // If the answer never comes, next() throws.
    if (is_marker_answer(event)) return before;
    before.push_back(std::move(event));
  }
}

std::shared_ptr<core::Session> core_session_of(platform::async::Runtime& runtime, const testnode::TestNode& node,
                                               const std::filesystem::path& profile, const std::string& name) {
  core::Store store =
      core::testing::must(runtime.block_on(core::Store::open(profile / core::kStoreFileName)), "the store did not open");
  // The identity is read through a view of the same store that the request carries, so the key and
  // the session belong to one profile.
  core::StoreKvView kv(store);
  auto identity = core::testing::must(runtime.block_on(crypto::identity::load_or_create(kv)), "no identity");
  core::ConnectRequest request{.node_address = node.address(),
                               .profile_folder = profile,
                               .username = name,
                               .identity = identity,
                               .store = store,
                               .invite = std::nullopt,
                               .secret_entered = false};
  return core::testing::must(runtime.block_on(core::finish_connect(std::move(request))), "no session");
}

void refresh_keys(SignedInUser& user) {
  user->send(BackendCommand::RefreshKeyPackages{});
  // Takes exactly one event as the answer, so the window must have no untaken events; a leftover
  // one would be judged in its place.
  auto event = user->next();
  if (!event.is<BackendEvent::Notice>()) throw std::runtime_error("key refresh: " + RecordingWindow::describe(event));
}

SignedInUser register_user(const testnode::TestNode& node, const std::filesystem::path& profile, std::string name,
                           BackendOptions options) {
  SignedInUser user{.window = std::make_unique<RecordingWindow>(std::move(options)), .name = std::move(name), .user_id = {}, .phrase = {}, .profile = profile};
  // The parameter `name` has been moved into `user`, so the command must read user.name.
  user->send(BackendCommand::Register{
      .node_address = node.address(), .profile_dir = profile, .username = user.name, .invite = std::nullopt});
  auto registered = user->next_as<BackendEvent::Registered>();
  user.user_id = registered.user_id;
  user.phrase.assign(registered.recovery_phrase.begin(), registered.recovery_phrase.end());
  // Draining to the marker brings out errors that follow the Registered event. Other events here
  // are discarded.
  for (const auto& event : settle(*user)) {
    if (event.is<BackendEvent::Error>()) throw std::runtime_error("sign-in: " + RecordingWindow::describe(event));
  }
  return user;
}

SignedInUser sign_in_again(const testnode::TestNode& node, const SignedInUser& user,
                           const std::filesystem::path& profile) {
  // The new window runs with default backend options, whatever options the first device was given.
  // The phrase must be filled in, as register_user does, because it is the secret used to sign in.
  SignedInUser device{.window = std::make_unique<RecordingWindow>(), .name = user.name, .user_id = user.user_id,
                      .phrase = user.phrase, .profile = profile};
  device->send(BackendCommand::LoginWithSecret{.kind = SecretKind::phrase,
                                               .secret = SecretText(std::string_view(user.phrase)),
                                               .node_address = node.address(),
                                               .profile_dir = profile,
                                               .username = user.name,
                                               .invite = std::nullopt});
  device->next_as<BackendEvent::LoggedIn>();
  for (const auto& event : settle(*device)) {
    if (event.is<BackendEvent::Error>()) throw std::runtime_error("sign-in: " + RecordingWindow::describe(event));
  }
  return device;
}

SignedInUser NodeUsers::user(std::string_view base) {
  // Unique on the node across the tests of a program, which share one node.
  static std::atomic<int> numbers{0};
  // The number runs on across bases and NodeUsers objects: user("owner") and then user("guest")
  // give owner1 and guest2 in a fresh program. The name also serves as the profile folder.
  std::string name = std::string(base) + std::to_string(++numbers);
  return register_user(node_, folder_ / name, name, options_);
}

SignedInUser NodeUsers::device_of(const SignedInUser& user) {
  return sign_in_again(node_, user, folder_ / (user.name + "-device" + std::to_string(++count_)));
}

common::Uuid NodeUsers::started(SignedInUser& owner, const std::string& names) {
  owner->send(BackendCommand::StartConversation{names, true});
  auto event = owner->next();
  const auto* listed = event.as<BackendEvent::Conversations>();
  if (listed == nullptr) throw std::runtime_error("starting a conversation: " + RecordingWindow::describe(event));
  // Lists are remembered per profile rather than per account, so two devices of one user don't
  // hide each other's new conversations.
  auto& known = known_[owner.profile.string()];
  std::optional<common::Uuid> fresh;
  for (const auto& stored : listed->conversations) {
    // insert() reports true only for an id not seen before: with A known and a list of A and B, B
    // is returned. If several are new, the last one listed wins, and they all become known.
    if (known.insert(stored.id).second) fresh = stored.id;
  }
  if (!fresh) throw std::runtime_error("no new conversation");
  return *fresh;
}

common::Uuid NodeUsers::conversation(SignedInUser& owner, const std::vector<SignedInUser*>& others) {
  std::string names;
  // Joins the names with a separator before each but the first, such as "guest2, guest3".
  for (const auto* other : others) names += (names.empty() ? "" : ", ") + other->name;
  const auto id = started(owner, names);
  for (auto* other : others) {
    other->window->send(BackendCommand::CheckInvites{});
    other->window->wait_for<BackendEvent::Notice>();
    // Joining used up a key package, so a new one is published before this member can be invited
    // again. The invitation's Notice has to be taken first, or refresh_keys would mistake it for
    // its own answer.
    refresh_keys(*other);
  }
  return id;
}

}  // namespace tirna::backend::testing
