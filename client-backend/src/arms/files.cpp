/*
 * Turns the file commands into transfers. Pictures, thumbnails and voice samples are prepared on
 * the blocking pool while the coroutine waits, and the result is packed into an OutgoingFile that
 * spawn_file_send takes along with the signed-in session. A photo or voice message that cannot be
 * prepared is answered with one Error and starts no send, whereas a failed thumbnail only leaves
 * the file without one. Cancelling and downloading need no such preparation and are passed
 * straight on.
 */
#include "arms/files.hpp"

#include <exception>
#include <string>
#include <utility>

#include "loop/shown.hpp"
#include "tasks/file_download.hpp"
#include "tasks/file_send.hpp"
#include "tirna/backend/media/mime.hpp"
#include "tirna/backend/media/picture_file.hpp"
#include "tirna/backend/media/voice_message.hpp"
#include "tirna/common/unicode_text.hpp"
#include "tirna/core/files/transfers.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/async/offload.hpp"

namespace tirna::backend {
namespace {

using common::Result;
using platform::async::Task;
using C = BackendCommand;
using Path = std::filesystem::path;

constexpr std::string_view kJpeg = "image/jpeg";
constexpr std::string_view kVoiceNote = "audio/webm";

// Runs `job` on the blocking pool; a job that throws (out of memory) fails with its text.
template <class Job>
auto on_blocking_pool(Backend& backend, Job job) -> Task<std::invoke_result_t<Job&>> {
  // The job is captured by reference, which holds because it lives in this coroutine's frame and
  // the frame stays suspended until the pool is done. The job has to return a Result, since the
  // catch turns an exception into a failed one.
  co_return co_await platform::async::offload(*backend.blocking, [&job]() -> std::invoke_result_t<Job&> {
    try {
      return job();
    } catch (const std::exception& failure) {
      return common::fail(failure.what());
    }
  });
}

// The name a chosen file is sent under: its last component, ill-formed text replaced; "file" for
// a path that has none.
std::string name_of(const Path& path) {
  // For "/home/a/cat.png" the last component is "cat.png". "/home/a/" ends in an empty component
  // and "/home/a/.." in "..", so both take the catalogue's name.
  const Path last = path.filename();
  if (last.empty() || last == "." || last == "..") return std::string(i18n::tr("gui-backend-spawn-backend-9"));
  return common::valid_utf8(last.native());
}

Task<void> send_photo(Backend& backend, const common::Uuid& conversation, Result<PreparedPhoto> photo) {
  if (!photo) {
    backend.events.send(BackendEvent::Error{catalogue_over("gui-backend-spawn-backend-8", std::move(photo).error())});
    co_return;
  }
  // Chosen and pasted pictures both go out as the prepared JPEG bytes under a catalogue name, so
  // the name of the original file is not sent along.
  OutgoingFile file{.conversation = conversation,
                    .source = std::move(photo->jpeg),
                    .name = std::string(i18n::tr("gui-backend-spawn-backend-7")),
                    .mime = std::string(kJpeg),
                    .thumb = std::move(photo->thumbnail)};
  co_await spawn_file_send(backend, backend.signed_in->session, std::move(file));
}

Task<void> send_photo_file(Backend& backend, C::SendPhoto& command) {
  auto photo = co_await on_blocking_pool(backend, [&] { return prepare_photo_file(command.path); });
  co_await send_photo(backend, command.conversation, std::move(photo));
}

Task<void> send_pasted_image(Backend& backend, C::SendPastedImage& command) {
  auto photo = co_await on_blocking_pool(backend, [&] {
    // The pixels are moved out of the command instead of copied, so command.rgba must not be read
    // after this job; the conversation id stays usable.
    return prepare_clipboard_photo(ClipboardImage{command.width, command.height, std::move(command.rgba)});
  });
  co_await send_photo(backend, command.conversation, std::move(photo));
}

// The file is read by the send task, never here; only the thumbnail job opens it.
Task<void> send_chosen_file(Backend& backend, C::SendFile& command) {
  // The type follows from the path's extension, not from the contents. It has to be known before
  // the thumbnail job, which reads it by reference, and may be moved into the OutgoingFile only
  // once that job has ended.
  std::string mime(mime_for_extension(command.path));
  // This job has its own catch instead of going through on_blocking_pool, because an exception
  // here means "no thumbnail" and must not stop the send.
  auto thumb = co_await platform::async::offload(*backend.blocking, [&]() -> std::optional<common::Bytes> {
    try {
      return file_thumbnail(command.path, mime);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  });
  OutgoingFile file{.conversation = command.conversation,
                    .source = command.path,
                    .name = name_of(command.path),
                    .mime = std::move(mime),
                    .thumb = std::move(thumb)};
  co_await spawn_file_send(backend, backend.signed_in->session, std::move(file));
}

Task<void> send_voice_message(Backend& backend, C::SendVoiceMessage& command) {
  // The pool job writes this flag and the coroutine reads it only after the await has returned, so
  // the two accesses do not overlap. It tells an exception apart from an error that
  // prepare_voice_message returned itself.
  bool job_failed = false;
  auto packed = co_await platform::async::offload(*backend.blocking, [&]() -> Result<VoiceMessageFile> {
    try {
      return prepare_voice_message(command.samples);
    } catch (const std::exception& failure) {
      job_failed = true;
      return common::fail(failure.what());
    }
  });
  if (!packed) {
    // A failed job is shown with its own text; the encoder's error under the catalogue message.
    ShownText text = job_failed ? std::move(packed).error()
                                : catalogue_over("gui-backend-spawn-backend-10", std::move(packed).error());
    backend.events.send(BackendEvent::Error{std::move(text)});
    co_return;
  }
  OutgoingFile file{.conversation = command.conversation,
                    .source = std::move(packed->webm),
                    .name = std::move(packed->name),
                    .mime = std::string(kVoiceNote),
                    .thumb = std::nullopt};
  co_await spawn_file_send(backend, backend.signed_in->session, std::move(file));
}

}  // namespace

Task<void> run_files_command(Backend& backend, BackendCommand& command) {
  if (auto* photo = std::get_if<C::SendPhoto>(&command.value)) {
    co_await send_photo_file(backend, *photo);
  } else if (auto* pasted = std::get_if<C::SendPastedImage>(&command.value)) {
    co_await send_pasted_image(backend, *pasted);
  } else if (auto* file = std::get_if<C::SendFile>(&command.value)) {
    co_await send_chosen_file(backend, *file);
  } else if (auto* voice = std::get_if<C::SendVoiceMessage>(&command.value)) {
    co_await send_voice_message(backend, *voice);
  } else if (auto* cancel = std::get_if<C::CancelFileSend>(&command.value)) {
    // Cancelling is a plain call with the transfer's id: nothing is awaited and no event is sent
    // from here.
    core::cancel_transfer(*backend.session(), cancel->transfer_id);
  } else if (auto* download = std::get_if<C::DownloadFile>(&command.value)) {
    co_await start_download(backend, backend.signed_in->session, std::move(download->file));
  }
}

}  // namespace tirna::backend
