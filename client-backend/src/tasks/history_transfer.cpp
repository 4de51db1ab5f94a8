/*
 * Carries stored messages and their files from one device of an account to another through the
 * node. On the new device request_history_transfer creates the keys, registers the request and
 * saves the private key; later polls use that saved state. On the old device send_history gathers
 * all conversations into one JSON document, uploads a copy of each file, and seals the document to
 * the request's public key. poll_history_transfer then opens it, joins pending conversations,
 * imports the messages, fetches the files and clears the request. The saved request is the state
 * that links the calls on the new device, so it must outlive a failed step.
 */
#include "tasks/history_transfer.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "tasks/key_package_supply.hpp"
#include "tirna/common/diagnostics.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/files/download.hpp"
#include "tirna/core/files/local_copy.hpp"
#include "tirna/core/files/upload.hpp"
#include "tirna/core/groups/accept_welcomes.hpp"
#include "tirna/core/groups/import_history.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/core/requests/history_transfer.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/devices.hpp"
#include "tirna/core/session/people.hpp"
#include "tirna/core/wire/file_ref.hpp"
#include "tirna/core/wire/history_export.hpp"
#include "tirna/core/wire/history_files.hpp"
#include "tirna/crypto/history_transfer.hpp"

namespace tirna::backend {
namespace {

using common::Result;
using platform::async::Task;
namespace transfer = crypto::history_transfer;

constexpr std::string_view kOfferKey = "history_offer";
constexpr std::string_view kRequestKey = "history_transfer_request";
constexpr std::string_view kRawKind = "tirna.history.raw.v1";

// Puts an empty value over the saved request, which also drops the private key from that entry.
Task<Result<void>> clear_request(core::Session& session) { co_return co_await session.store().kv_put(kRequestKey, {}); }

// {"id", "private": [byte values], "code"}.
std::string saved_request_text(const common::Uuid& id, const common::SecretBytes& private_key, const std::string& code) {
  // The key is written as an array of numbers because a JSON string holds text, not raw bytes: the
  // bytes 1 and 16 become [1,16].
  nlohmann::json bytes = nlohmann::json::array();
  for (const auto byte : private_key) bytes.push_back(static_cast<int>(byte));
  return nlohmann::json{{"id", id.to_string()}, {"private", std::move(bytes)}, {"code", code}}.dump();
}

// The history of one conversation for the export, with the files its messages carry.
struct ExportedConversation {
  // Stays null for a conversation without messages.
  nlohmann::json value;
  // Zero tells send_history to leave the conversation out of the document.
  std::size_t messages = 0;
};

// A copy of each file uploaded for the new device, once per blob id in a transfer; a file that
// cannot be uploaded is left out with a diagnostic line.
Task<void> export_file(core::Session& session, const core::FileRef& file, const common::Uuid& device,
                       std::set<common::Uuid>& seen, nlohmann::json& files) {
  // One set serves the whole transfer, so a file that appears in three conversations is uploaded
  // once.
  if (seen.contains(file.blob_id)) co_return;
  auto path = core::local_file_path(session, file);
  if (!path) co_return;
  // Marked after the local file is found but before the upload. A failed upload is therefore not
  // tried again for later messages with the same blob, while a file that is not on this device is
  // never marked.
  seen.insert(file.blob_id);
  core::UploadSource source{.path = *path, .name = file.name, .mime = file.mime, .thumb = file.thumb_bytes()};
  auto progress = std::make_shared<core::TransferProgress>();
  auto copy = co_await core::upload_blob(session, core::BlobTarget::device(device), std::move(source), progress);
  if (!copy) {
    common::write_diagnostic("[history] файл " + file.name + " не выложен для нового устройства: " +
                             copy.error().chain_text());
    co_return;
  }
  // Pairs the original blob id with the reference of the copy; import_files uses the first to find
  // the message's own reference and the second to fetch the content.
  files.push_back({{"blob_id", file.blob_id.to_string()}, {"copy", core::file_ref_to_value(*copy)}});
}

// Builds the JSON of one conversation and adds its file copies to the shared `files` array. A
// failed file does not fail the conversation, but an unreadable history or unreadable times do.
Task<Result<ExportedConversation>> export_conversation(core::Session& session, const common::Uuid& conversation,
                                                       const common::Uuid& device, std::set<common::Uuid>& seen,
                                                       nlohmann::json& files) {
  TIRNA_CO_TRY(auto history, co_await core::load_history(session, conversation));
  ExportedConversation exported;
  if (history.empty()) co_return exported;
  nlohmann::json messages = nlohmann::json::array();
  for (const auto& message : history) {
    if (auto file = core::attached_file_ref(message.text)) co_await export_file(session, *file, device, seen, files);
    // The text goes out unchanged, so it still names the original blob and not the copy made for
    // the device.
    messages.push_back(nlohmann::json::array({message.id, message.sender_user_id.to_string(), message.text}));
  }
  TIRNA_CO_TRY(auto times, co_await session.store().message_times(conversation.to_string()));
  nlohmann::json created_at = nlohmann::json::object();
  // JSON object keys are strings, so the time of message 42 is stored under "42". A message
  // without a stored time has no key here.
  for (const auto& time : times) created_at[std::to_string(time.id)] = time.created_at;
  exported.messages = history.size();
  exported.value = {{"id", conversation.to_string()}, {"messages", std::move(messages)}, {"created_at", std::move(created_at)}};
  co_return exported;
}

// The originals the export's messages refer to, by blob id: their local copies are named by the
// original's key, not by the copy's.
std::map<common::Uuid, core::FileRef> attachments_of(const core::RawExport& exported) {
  // emplace keeps the first reference when several messages carry the same blob id.
  std::map<common::Uuid, core::FileRef> originals;
  for (const auto& conversation : exported.conversations) {
    for (const auto& message : conversation.messages) {
      if (auto file = core::attached_file_ref(std::get<2>(message))) originals.emplace(file->blob_id, std::move(*file));
    }
  }
  return originals;
}

// Each file copy of the export fetched and put where the original's local copy belongs; a copy
// that cannot be fetched is a diagnostic line, and the import goes on.
Task<void> import_files(core::Session& session, common::ByteView document) {
  // The same document is read twice, once for its list of copies and once for its messages; if
  // either reading fails, no file is fetched.
  auto files = core::read_history_files(document);
  auto exported = core::read_raw_history(document);
  if (!files || !exported) co_return;
  const auto originals = attachments_of(*exported);
  for (auto& entry : files->files) {
    const auto original = originals.find(entry.blob_id);
    // A copy that no message in the document refers to is skipped: without the original reference
    // there is no local name for it.
    if (original == originals.end()) continue;
    const auto name = core::local_copy_name(original->second);
    // A file already on this device is not fetched again, so a repeated import only asks for what
    // is still absent.
    if (!name || core::local_file_path(session, original->second)) continue;
    auto fetched = co_await core::fetch_file(session, entry.copy);
    if (!fetched) {
      common::write_diagnostic("[history] копия файла " + entry.copy.name + " не получена: " +
                               fetched.error().chain_text());
      continue;
    }
    std::error_code ignored;
    // The move gives the fetched copy the original's local name, under which a look-up by the
    // message's own reference finds it.
    std::filesystem::rename(*fetched, session.files_dir() / *name, ignored);
  }
}

}  // namespace

std::vector<HistoryTransferRequest> shown_transfer_requests(std::vector<core::PendingHistoryTransfer> pending) {
  std::vector<HistoryTransferRequest> requests;
  requests.reserve(pending.size());
  for (auto& request : pending) requests.push_back({std::move(request.device_name), request.id, std::move(request.code)});
  return requests;
}

Task<Result<void>> dismiss_history_offer(core::Session& session) {
  co_return co_await session.store().kv_put(kOfferKey, {});
}

Task<Result<std::string>> request_history_transfer(core::Session& session) {
  const common::Uuid device = session.device_id();
  TIRNA_CO_TRY(auto keys, transfer::new_transfer_keys());
  const std::string name = session.username();
  // The signed statement binds the user name, this device and the new public key together. The
  // same device and key are posted below with the signature, so they must not differ from what was
  // signed.
  const auto statement = crypto::history_request_statement(common::as_bytes(name), device, keys.public_key);
  const crypto::Signature signature = session.sign(statement);
  TIRNA_CO_TRY(auto id, co_await core::authed_request(session, [&](const core::NodeApi& api, std::string_view token) {
    return core::post_history_transfer(api, token, device, keys.public_key, signature);
  }));
  // The code is derived from the public key alone, which lets another device that has the key work
  // out the same code for the comparison.
  std::string code = crypto::history_code(keys.public_key);
  // The saved text needs the id that the node returned, so it can be written only after the
  // registration. The private key in it is what later opens the sealed history.
  const std::string saved = saved_request_text(id, keys.private_key, code);
  TIRNA_CO_CHECK(co_await session.store().kv_put(kRequestKey, common::as_bytes(saved)));
  TIRNA_CO_CHECK(co_await dismiss_history_offer(session));
  co_return code;
}

Task<Result<std::size_t>> send_history(core::Session& session, const common::Uuid& transfer_id) {
  // The list is fetched afresh because both the target device and the key to seal to are taken
  // from it.
  TIRNA_CO_TRY(auto requests, co_await core::history_transfers(session));
  const auto request = std::ranges::find(requests, transfer_id, &core::HistoryTransferRequest::id);
  if (request == requests.end()) co_return common::fail(common::message_error("core-send-history-1"));
  TIRNA_CO_TRY(auto conversations, co_await core::stored_conversations(session));
  nlohmann::json exported_conversations = nlohmann::json::array();
  nlohmann::json files = nlohmann::json::array();
  std::set<common::Uuid> seen;
  std::size_t count = 0;
  for (const auto& conversation : conversations) {
    // An error in one conversation ends the whole send before the document is uploaded, so the new
    // device does not receive a partial history.
    TIRNA_CO_TRY(auto exported,
                 co_await export_conversation(session, conversation.id, request->device_id, seen, files));
    // Empty conversations add neither an entry nor to the count: with 3, 0 and 5 messages the
    // document holds two conversations and the result is 8.
    if (exported.messages == 0) continue;
    count += exported.messages;
    exported_conversations.push_back(std::move(exported.value));
  }
  const std::string document =
      nlohmann::json{{"kind", kRawKind}, {"conversations", std::move(exported_conversations)}, {"files", std::move(files)}}
          .dump();
  // The transfer id goes into the sealing, and poll_history_transfer passes the id from its saved
  // request when it opens the document.
  TIRNA_CO_TRY(auto sealed, transfer::seal(request->hpke_pubkey, transfer_id, common::as_bytes(document)));
  TIRNA_CO_CHECK(co_await core::authed_request(session, [&](const core::NodeApi& api, std::string_view token) {
    return core::put_history_transfer_blob(api, token, transfer_id, sealed);
  }));
  co_return count;
}

Task<Result<std::optional<std::size_t>>> poll_history_transfer(core::Session& session) {
  TIRNA_CO_TRY(auto pending, co_await core::pending_history_transfer_request(session));
  if (!pending) co_return std::nullopt;
  const common::Uuid device = session.device_id();
  const common::Uuid id = pending->id;
  auto downloaded = co_await core::authed_request(session, [&](const core::NodeApi& api, std::string_view token) {
    return core::get_history_transfer_blob(api, token, id, device);
  });
  if (!downloaded) {
    const auto* refusal = core::http_error_of(downloaded.error());
    // Only a 404 means the request is gone. Another HTTP status, or an error that is not an HTTP
    // refusal, is returned with the request kept, so a later poll can try again.
    if (refusal == nullptr || refusal->status() != 404) co_return std::unexpected(std::move(downloaded).error());
    TIRNA_CO_CHECK(co_await clear_request(session));
    co_return common::fail(common::message_error("core-poll-history-transfer-1"));
  }
  // The call succeeded but brought no content: the old device has not uploaded the history yet.
  if (!*downloaded) co_return std::nullopt;
  TIRNA_CO_TRY(auto document, transfer::open(pending->private_key, id, **downloaded));
  // The conversations of the history must be joined before their messages can be stored.
  session.last_device_sync().with([](auto& last) { last.reset(); });
  // A failure here is only logged and the import is still attempted. On success, the key packages
  // spent on joining are replaced.
  if (auto joined = co_await core::accept_pending_welcomes(session); !joined) {
    common::write_diagnostic("[history] синхронизация разговоров перед переносом не удалась: " +
                             joined.error().chain_text());
  } else {
    co_await replace_used_key_packages(session, *joined);
  }
  TIRNA_CO_TRY(auto imported, co_await core::import_history(session, document));
  // Files come after the messages and cannot fail the transfer. The request is cleared last, so a
  // run cut short while fetching files is repeated by the next poll.
  co_await import_files(session, document);
  TIRNA_CO_CHECK(co_await clear_request(session));
  co_return imported;
}

}  // namespace tirna::backend
