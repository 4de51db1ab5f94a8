#pragma once
// Two people, each with a backend of their own in a profile folder of their own, who share one
// conversation on the test node. Their accounts are registered through the backends; the
// conversation is started and joined with client-core on the same profiles before the backends
// sign in again, so the tests drive the backends through BackendHandle alone.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backend_test_support.hpp"
#include "shared_node_test.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/runtime.hpp"
#include "tirna/testnode/test_node.hpp"

namespace tirna::backend::testing {

struct Person {
  std::string name;
  std::filesystem::path folder;
  common::Uuid user_id;
  std::unique_ptr<RecordingWindow> window;

  RecordingWindow& operator*() const { return *window; }
  RecordingWindow* operator->() const { return window.get(); }
};

class TwoBackends : public SharedNodeTest {
 protected:
  void SetUp() override;

  // A new account registered through a backend of its own, which is then closed.
  Person registered(std::string_view base);
  // Signs `person` in with the key stored in the profile, in a new backend; returns once the
  // sign-in has finished, with its events in `sign_in_events`.
  void sign_in(Person& person);
  // Runs `body` with a client-core session of `person`'s profile while no backend holds it.
  void with_core_session(const Person& person, const std::function<void(const std::shared_ptr<core::Session>&)>& body);
  // The events up to the answer of a marker command sent now: those of every command before it.
  std::vector<BackendEvent> settle(Person& person);

  // The events of the last sign_in, up to its end.
  std::vector<BackendEvent> sign_in_events;

  template <class T>
  T run(platform::async::Task<T> task) {
    return runtime_.block_on(std::move(task));
  }

  TempFolder folder_;
  platform::async::Runtime runtime_{2};
  Person alice_;
  Person bob_;
  common::Uuid conversation_;
};

// The events of `events` of type `Event`, in order.
template <class Event>
std::vector<Event> of_type(const std::vector<BackendEvent>& events) {
  std::vector<Event> found;
  for (const auto& event : events) {
    if (const Event* wanted = event.as<Event>()) found.push_back(*wanted);
  }
  return found;
}

// The position of the first event of `Event` in `events` for which `accept` holds; -1: none.
template <class Event>
int position_of(const std::vector<BackendEvent>& events, const std::function<bool(const Event&)>& accept = {}) {
  for (std::size_t i = 0; i < events.size(); ++i) {
    const Event* wanted = events[i].as<Event>();
    if (wanted != nullptr && (!accept || accept(*wanted))) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace tirna::backend::testing
