/*
 * Carries out the commands on pinned messages, message reports and moderated deletes for the
 * signed-in session. The entry point at the end matches the command's type and awaits one helper,
 * which calls the node and turns the answer into events for the window. A failed request becomes
 * an Error event; the plain pin and report helpers then stop, while resolving a report goes on to
 * its later steps. Moderated deletes finish in a shared task that is handed the same session and
 * event channel.
 */
#include "arms/pins_and_reports.hpp"

#include <optional>
#include <utility>

#include "loop/shown.hpp"
#include "tasks/moderated_deletes_task.hpp"
#include "tirna/core/requests/conversation_state.hpp"
#include "tirna/core/requests/moderation.hpp"
#include "tirna/core/servers/listings.hpp"
#include "tirna/core/servers/moderated_deletion.hpp"
#include "tirna/core/session/authed_call.hpp"

namespace tirna::backend {
namespace {

using platform::async::Task;
using C = BackendCommand;
using E = BackendEvent;

Task<void> load_pinned(Backend& backend, core::Session& session, const common::Uuid& conversation_id) {
  // The lambda may capture by reference because the request is awaited right here: this
  // coroutine's frame stays alive until the call has finished.
  auto pinned = co_await core::authed_request(session, [&](const core::NodeApi& api, std::string_view token) {
    return core::get_pinned_message(api, token, conversation_id);
  });
  // A co_return with a void expression sends the error and ends the coroutine in one step, so the
  // success event below is not reached.
  if (!pinned) co_return backend.events.send(E::Error{std::move(pinned).error()});
  backend.events.send(E::PinnedMessage{*pinned, conversation_id});
}

// Answers with the same event as load_pinned, so the window has one way to learn of a pin. The
// message id comes from the command, as the node's reply is used here just to tell success from
// failure.
Task<void> pin(Backend& backend, core::Session& session, const C::PinMessage& command) {
  auto pinned = co_await core::authed_request(session, [&](const core::NodeApi& api, std::string_view token) {
    return core::put_pinned_message(api, token, command.conversation_id, command.message_id);
  });
  if (!pinned) co_return backend.events.send(E::Error{std::move(pinned).error()});
  backend.events.send(E::PinnedMessage{command.message_id, command.conversation_id});
}

Task<void> unpin(Backend& backend, core::Session& session, const common::Uuid& conversation_id) {
  auto unpinned = co_await core::authed_request(session, [&](const core::NodeApi& api, std::string_view token) {
    return core::delete_pinned_message(api, token, conversation_id);
  });
  if (!unpinned) co_return backend.events.send(E::Error{std::move(unpinned).error()});
  // The empty message id says that the conversation has no pinned message now.
  backend.events.send(E::PinnedMessage{std::nullopt, conversation_id});
}

// This client never gives a reason: the report carries the message's text alone.
Task<void> send_report(Backend& backend, core::Session& session, const C::SendReport& command) {
  auto filed = co_await core::authed_request(session, [&](const core::NodeApi& api, std::string_view token) {
    return core::report(api, token, command.conversation_id, command.message_id, command.text, std::nullopt);
  });
  if (!filed) co_return backend.events.send(E::Error{error_text_of(std::move(filed).error())});
  backend.events.send(E::ReportSent{});
}

Task<void> load_reports(Backend& backend, core::Session& session, const common::Uuid& server_id) {
  auto reports = co_await core::list_reports(session, server_id);
  if (!reports) co_return backend.events.send(E::Error{error_text_of(std::move(reports).error())});
  backend.events.send(E::Reports{std::move(*reports), server_id});
}

// Rereads the list after a change. Unlike load_reports it stays silent when the list cannot be
// read, since the user did not ask for the list itself.
Task<void> refresh_reports(Backend& backend, core::Session& session, const common::Uuid& server_id) {
  if (auto reports = co_await core::list_reports(session, server_id)) {
    backend.events.send(E::Reports{std::move(*reports), server_id});
  }
}

// A refused deletion leaves the report open; a refused resolve after a deletion still shows the
// deletion. The report list is read again either way.
Task<void> resolve_report(Backend& backend, core::Session& session, const C::ResolveReport& command) {
  // Stays false both when no deletion was asked for and when the deletion was refused; the test
  // before the resolve tells the two apart through command.delete_message.
  bool deleted = false;
  if (command.delete_message) {
    auto removed = co_await core::moderate_delete_message(session, command.server_id, command.conversation_id,
                                                          command.message_id);
    // There is no co_return here, so a refusal still reaches the refresh at the end. Moving the
    // error out leaves removed in its failed state, which the next line reads.
    if (!removed) backend.events.send(E::Error{error_text_of(std::move(removed).error())});
    deleted = removed.has_value();
  }
  // Resolves when the deletion succeeded or none was wanted. With delete_message true and a
  // refusal, deleted is false and both halves fail, so the report stays open; with delete_message
  // false the second half holds at once.
  if (deleted || !command.delete_message) {
    auto resolved = co_await core::authed_request(session, [&](const core::NodeApi& api, std::string_view token) {
      return core::post_report_resolve(api, token, command.server_id, command.report_id, command.resolution);
    });
    if (!resolved) backend.events.send(E::Error{error_text_of(std::move(resolved).error())});
  }
  // Runs even if the resolve above failed, because the message is gone on the node by then.
  if (deleted) co_await moderated_deletes_task(session, backend.events, command.conversation_id);
  co_await refresh_reports(backend, session, command.server_id);
}

// Deletes a message without touching a report. The conversation's moderated deletes are processed
// just after a successful deletion; a refused one ends with the error.
Task<void> moderate_delete(Backend& backend, core::Session& session, const C::ModerateDeleteMessage& command) {
  auto deleted =
      co_await core::moderate_delete_message(session, command.server_id, command.conversation_id, command.message_id);
  if (!deleted) co_return backend.events.send(E::Error{error_text_of(std::move(deleted).error())});
  co_await moderated_deletes_task(session, backend.events, command.conversation_id);
}

}  // namespace

Task<void> run_pins_and_reports_command(Backend& backend, BackendCommand& command) {
  // Holding a share of the session keeps it alive across the awaits below, even if
  // backend.signed_in changes meanwhile. A session must be signed in when this is called, as
  // signed_in is dereferenced unchecked.
  const std::shared_ptr<core::Session> held = backend.signed_in->session;
  core::Session& session = *held;
  // The helpers receive references into the command, so the caller must keep it alive until this
  // task is done. A command of a type not listed here falls through and does nothing.
  if (auto* load = std::get_if<C::LoadPinnedMessage>(&command.value)) {
    co_await load_pinned(backend, session, load->conversation_id);
  } else if (auto* report = std::get_if<C::SendReport>(&command.value)) {
    co_await send_report(backend, session, *report);
  } else if (auto* reports = std::get_if<C::LoadReports>(&command.value)) {
    co_await load_reports(backend, session, reports->server_id);
  } else if (auto* resolve = std::get_if<C::ResolveReport>(&command.value)) {
    co_await resolve_report(backend, session, *resolve);
  } else if (auto* deletes = std::get_if<C::LoadModeratedDeletes>(&command.value)) {
    co_await moderated_deletes_task(session, backend.events, deletes->conversation_id);
  } else if (auto* moderate = std::get_if<C::ModerateDeleteMessage>(&command.value)) {
    co_await moderate_delete(backend, session, *moderate);
  } else if (auto* pinning = std::get_if<C::PinMessage>(&command.value)) {
    co_await pin(backend, session, *pinning);
  } else if (auto* unpinning = std::get_if<C::UnpinMessage>(&command.value)) {
    co_await unpin(backend, session, unpinning->conversation_id);
  }
}

}  // namespace tirna::backend
