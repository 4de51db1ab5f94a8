/*
 * Fetches a preview for the first link in a message, sends it into the conversation as a message
 * of its own, and then reports it to the window; no link, or a failed step, ends the task
 * silently.
 */
#include "tasks/link_preview_task.hpp"

#include <cstdlib>
#include <string_view>
#include <utility>

#include "tirna/core/session/sending.hpp"
#include "tirna/link_preview/extract.hpp"
#include "tirna/link_preview/fetch.hpp"
#include "tirna/link_preview/payload.hpp"

namespace tirna::backend {

bool preview_allows_local() {
  const char* value = std::getenv("TIRNA_PREVIEW_ALLOW_LOCAL");
  // Only the exact value "1" turns this on; an unset variable or "true" leaves it off.
  return value != nullptr && std::string_view(value) == "1";
}

platform::async::Task<void> link_preview_task(std::shared_ptr<core::Session> session, EventSink events,
                                              std::string text, common::Uuid conversation_id,
                                              std::int64_t message_id) {
  auto link = link_preview::find_first_link(text);
  if (!link) co_return;
  std::string address(*link);
  auto preview = co_await link_preview::fetch_preview(std::move(address), preview_allows_local());
  if (!preview) co_return;
  // The payload carries the id of the message it belongs to, and is encoded before the preview is
  // moved into the event.
  const std::string payload =
      link_preview::encode_preview_payload(link_preview::new_preview_payload(message_id, *preview));
  auto sent = co_await core::send_message(*session, conversation_id, payload);
  // The window gets the preview only once the send has succeeded.
  if (!sent) co_return;
  events.send(BackendEvent::LinkPreview{std::move(*preview), conversation_id, message_id, session->user_id()});
}

}  // namespace tirna::backend
