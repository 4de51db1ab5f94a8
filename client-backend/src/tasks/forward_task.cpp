/*
 * Sends an existing message on to another conversation under its author's name. forward_task first
 * settles a name, then forward_message unwraps the payload, has reupload replace a file reference
 * found in it, wraps the result once and sends it. Errors on that path travel up as Result values
 * to sent_callback, so success and failure leave the same way. Failed look-ups in author_name do
 * not join them: it falls through to the next source of a name.
 */
#include "tasks/forward_task.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "tasks/sent_callback.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/files/local_copy.hpp"
#include "tirna/core/files/transfers.hpp"
#include "tirna/core/files/upload.hpp"
#include "tirna/core/session/devices.hpp"
#include "tirna/core/session/members.hpp"
#include "tirna/core/session/sending.hpp"
#include "tirna/core/wire/file_ref.hpp"
#include "tirna/core/wire/forwarded.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/async/offload.hpp"

namespace tirna::backend {
namespace {

using common::Result;
using platform::async::Task;

// The name the forward shows: the window's, else the sender's display name, else the sender's
// login name, else "the other person". Failed look-ups are not reported.
Task<std::string> author_name(core::Session& session, const ForwardRequest& request) {
  if (!request.from_name.empty()) co_return request.from_name;
  if (request.source_sender) {
    const common::Uuid sender = *request.source_sender;
    if (auto members = co_await core::conversation_members(session, request.source)) {
      auto names = core::display_name_cache(session);
      // A cached display name counts only while the sender is still in the source conversation's
      // member list. Otherwise, or when the list cannot be read, the login names are tried next.
      const bool member = std::any_of(members->begin(), members->end(),
                                      [&](const core::ConversationMember& m) { return m.user_id == sender; });
      if (auto named = names.find(sender); member && named != names.end()) co_return named->second;
    }
    if (auto members = co_await core::conversation_member_usernames(session, request.source)) {
      for (auto& [user_id, username] : *members) {
        if (user_id == sender) co_return std::move(username);
      }
    }
  }
  co_return std::string(i18n::tr("gui-backend-spawn-backend-11"));
}

// The file put on the node again for the target and kept locally under its new name; the new
// reference as JSON text.
Task<Result<std::string>> reupload(core::Session& session, const common::Uuid& target, const core::FileRef& file) {
  // The disk look-up runs off the coroutine's thread. Capturing by reference holds because this
  // frame stays suspended, with its locals alive, until the work is done.
  auto found = co_await platform::async::offload_blocking([&] { return core::local_file_path(session, file); });
  if (!found) co_return std::unexpected(common::Error::message("core-forward-message-1"));
  const std::filesystem::path local = *found;
  core::UploadSource source{local, file.name, file.mime, file.thumb_bytes()};
  // A progress record of the forward's own: a forward is not among the file transfers.
  auto progress = std::make_shared<core::TransferProgress>();
  const core::BlobTarget destination = core::BlobTarget::conversation(target);
  auto upload = co_await core::upload_blob(session, destination, std::move(source), progress);
  TIRNA_CO_TRY(auto uploaded, std::move(upload));
  auto copied = co_await platform::async::offload_blocking([&]() -> Result<void> {
    // The name comes from the new reference, the one the forwarded message will carry, so this
    // device finds its copy without downloading it.
    auto name = core::local_copy_name(uploaded);
    if (!name) return common::fail("the new file reference has no valid key");
    std::error_code error;
    std::filesystem::copy_file(local, session.files_dir() / *name, std::filesystem::copy_options::overwrite_existing,
                               error);
    if (error) return common::fail(error.message());
    std::filesystem::permissions(session.files_dir() / *name, std::filesystem::perms::owner_read |
                                                                 std::filesystem::perms::owner_write,
                                 error);
    return {};
  });
  TIRNA_CO_CHECK(copied);
  co_return core::encode_file_ref(uploaded);
}

Task<Result<SentMessage>> forward_message(core::Session& session, const ForwardRequest& request, std::string name) {
  std::string inner = request.payload;
  // The stored author wins over the name passed in: forwarding a forward of "hi" by Ann gives one
  // wrapper with Ann and "hi", whoever sent the message being forwarded.
  if (auto forwarded = core::parse_forwarded(request.payload)) {
    name = std::move(forwarded->from);
    inner = std::move(forwarded->inner);
  }
  // Tested after the unwrapping, so a file inside a forward is uploaded anew as well. A failed
  // upload or local copy ends the forward before a message is sent.
  if (auto file = core::parse_file_ref(inner)) {
    TIRNA_CO_TRY(inner, co_await reupload(session, request.target, *file));
  }
  std::string text = core::encode_forwarded(core::new_forwarded(std::move(name), std::move(inner)));
  TIRNA_CO_TRY(const auto message_id, co_await core::send_message(session, request.target, text));
  co_return SentMessage{message_id, std::move(text)};
}

}  // namespace

// The helpers take the session by reference; the shared pointer held in this frame keeps it alive
// across every suspension.
Task<void> forward_task(std::shared_ptr<core::Session> session, EventSink events, ForwardRequest request) {
  std::string name = co_await author_name(*session, request);
  auto result = co_await forward_message(*session, request, std::move(name));
  sent_callback(SendContext{std::move(events), request.target, request.own_user_id}, std::move(result));
}

}  // namespace tirna::backend
