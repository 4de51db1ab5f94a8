/*
 * Sets up what the message tests start from: two registered accounts, a conversation both have
 * joined, and a signed-in backend for each. SetUp registers each account through a short-lived
 * backend, then uses core sessions on the same profile folders to start and join the conversation,
 * and only then opens the backends that stay. The answer to a marker command shows that the
 * commands sent before it are done; registration, settle and sign-in wait for it.
 */
#include "two_backends.hpp"

#include <atomic>
#include <stdexcept>
#include <utility>

#include "tirna/core/groups/accept_welcomes.hpp"
#include "tirna/core/groups/start_conversation.hpp"
#include "tirna/core/session/finish_connect.hpp"
#include "tirna/core/store/kv_view.hpp"
#include "tirna/core/store/store.hpp"
#include "tirna/crypto/identity.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::backend::testing {
namespace {

using C = BackendCommand;

// Shared by all fixtures in the process, so no name comes twice: a first SetUp makes alice0 and
// bob1, the next alice2 and bob3.
std::atomic<int> next_person{0};

}  // namespace

Person TwoBackends::registered(std::string_view base) {
  Person person;
  person.name = std::string(base) + std::to_string(next_person++);
  person.folder = folder_.path() / person.name;
  RecordingWindow window;
  window.send(C::Register{node_->address(), person.folder, person.name, std::nullopt});
  person.user_id = window.next_as<BackendEvent::Registered>().user_id;
  // Registered need not be the last event of the command, so the window closes only after the
  // marker is answered.
  window.send(marker_command());
  window.wait_until(is_marker_answer);
  window.close();
  return person;
}

void TwoBackends::with_core_session(const Person& person,
                                    const std::function<void(const std::shared_ptr<core::Session>&)>& body) {
  auto store = run(core::Store::open(person.folder / core::kStoreFileName));
  if (!store) throw std::runtime_error(store.error().text());
  core::StoreKvView kv(*store);
  // Registration left a key in this store, and the session has to use that one to act as the same
  // account.
  auto identity = run(crypto::identity::load_or_create(kv));
  if (!identity) throw std::runtime_error(identity.error().text());
  // A named request: GCC 12 copies a braced coroutine argument bitwise.
  core::ConnectRequest request{.node_address = node_->address(),
                               .profile_folder = person.folder,
                               .username = person.name,
                               .identity = *identity,
                               .store = *store,
                               .invite = std::nullopt,
                               .secret_entered = false};
  auto session = run(core::finish_connect(std::move(request)));
  if (!session) throw std::runtime_error(session.error().text());
  // An ASSERT that fails inside `body` only leaves the lambda, so the session is still ended
  // below.
  body(*session);
  run((*session)->end());
}

std::vector<BackendEvent> TwoBackends::settle(Person& person) {
  // Drops events already read past; wait_until then collects the new ones as skipped. The second
  // call empties them again, so a test that later counts skipped events starts from zero.
  person->forget_skipped();
  person->send(marker_command());
  person->wait_until(is_marker_answer);
  auto events = person->skipped();
  person->forget_skipped();
  return events;
}

void TwoBackends::sign_in(Person& person) {
  person.window = std::make_unique<RecordingWindow>();
  person->send(C::Login{node_->address(), person.folder, person.name});
  sign_in_events = settle(person);
  // The marker is answered after a failed login too, so only LoggedIn proves success.
  if (position_of<BackendEvent::LoggedIn>(sign_in_events) < 0) {
    throw std::runtime_error("the sign-in of " + person.name + " did not succeed");
  }
}

void TwoBackends::SetUp() {
  ASSERT_TRUE(i18n::set_language("en"));
  alice_ = registered("alice");
  bob_ = registered("bob");
  with_core_session(alice_, [&](const std::shared_ptr<core::Session>& session) {
    auto started = run(core::start_conversation(*session, bob_.name, true));
    if (!started) throw std::runtime_error(started.error().text());
    conversation_ = started->conversation_id;
  });
  with_core_session(bob_, [&](const std::shared_ptr<core::Session>& session) {
    auto accepted = run(core::accept_pending_welcomes(*session));
    if (!accepted || accepted->size() != 1) throw std::runtime_error("bob did not join the conversation");
  });
  sign_in(alice_);
  // Bob comes last, so `sign_in_events` holds his events when a test begins.
  sign_in(bob_);
}

}  // namespace tirna::backend::testing
