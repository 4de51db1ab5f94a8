/*
 * Loads an exported history document into the local store, adding the messages it lacks and
 * leaving stored rows as they are. The document is read by its kind, and the web kind is first
 * turned into the same triples of id, sender and text that the raw kind holds, so one import path
 * serves both. Conversations the device does not know are passed over. In the others, messages
 * with ids from 0 up are matched to stored rows by id, and those below 0 by sender and text.
 */
#include "tirna/core/groups/import_history.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>

#include "tirna/common/message_error.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/session/people.hpp"
#include "tirna/core/wire/history_files.hpp"

namespace tirna::core {
namespace {

using platform::async::Task;

// Compact JSON, keys in ascending byte order (nlohmann's default object is a sorted map).
std::string file_payload(const WebFileRef& file) {
  // The blob id and key are dereferenced unchecked, so the caller must have made sure both are
  // present, as web_entry_payload does.
  nlohmann::json payload = {{"blob_id", file.blob_id->to_string()},
                            {"key", *file.key},
                            {"kind", "tirna.file.v2"},
                            {"mime", file.mime.value_or("application/octet-stream")},
                            {"name", file.name},
                            {"size", file.size}};
  if (file.thumb) payload["thumb"] = *file.thumb;
  return payload.dump();
}

std::string reply_payload(std::int64_t reply_to, const std::string& text) {
  return nlohmann::json{{"kind", "tirna.reply.v1"}, {"reply_to", reply_to}, {"text", text}}.dump();
}

// The same reaction must give the same bytes each time, since import_conversation recognises one
// imported earlier by its sender and this text.
std::string reaction_payload(const std::string& emoji, std::int64_t message_id) {
  return nlohmann::json{{"add", true}, {"emoji", emoji}, {"kind", "tirna.reaction.v1"}, {"message_id", message_id}}
      .dump();
}

// What the conversation holds already: every row's id (the blocked users' too), and the
// sender and text of the rows below 0.
struct StoredRows {
  std::unordered_set<std::int64_t> ids;
  std::set<std::pair<std::string, std::string>> local_only;
  // Starts at 0 and only falls, so a conversation with no rows below 0 hands out -1 first.
  std::int64_t lowest = 0;
};

Task<common::Result<StoredRows>> stored_rows(const Store& store, const std::string& conversation_id) {
  TIRNA_CO_TRY(auto rows, co_await store.load_messages(conversation_id));
  StoredRows stored;
  for (auto& row : rows) {
    stored.ids.insert(row.id);
    stored.lowest = std::min(stored.lowest, row.id);
    if (row.id < 0) stored.local_only.emplace(std::move(row.sender_user_id), std::move(row.text));
  }
  co_return stored;
}

Task<common::Result<std::size_t>> import_conversation(const Store& store, const RawConv& conversation) {
  const std::string conversation_id = conversation.id.to_string();
  TIRNA_CO_TRY(auto stored, co_await stored_rows(store, conversation_id));
  std::size_t counted = 0;
  for (const auto& [id, sender, text] : conversation.messages) {
    NewMessage row{.id = id, .sender_user_id = sender.to_string(), .text = text, .created_at = std::nullopt};
    // The times are keyed by the document's id, not by the one a row below 0 is given further
    // down.
    if (const auto time = conversation.created_at.find(id); time != conversation.created_at.end()) {
      row.created_at = time->second;
    }
    if (id < 0) {
      // An id below 0 may belong to a different row in the store, so sender and text decide
      // whether the message is new, and it gets the next free number. With -1 and -2 stored, a new
      // message numbered -1 in the document is saved as -3. Emplacing also catches a repeat within
      // the document.
      if (!stored.local_only.emplace(row.sender_user_id, row.text).second) continue;
      row.id = --stored.lowest;
    } else if (!stored.ids.insert(id).second) {
      continue;
    }
    // A failure ends the import, and rows inserted earlier are not taken back here; a later run
    // passes over them by the checks above.
    if (auto inserted = co_await store.insert_message(conversation_id, row); !inserted) {
      co_return std::unexpected(std::move(inserted).error());
    }
    stored.ids.insert(row.id);
    // Tests the document's id, so reactions, which are numbered below 0, are stored without being
    // counted.
    if (id > 0) ++counted;
  }
  co_return counted;
}

}  // namespace

common::Result<std::vector<RawConv>> read_history_document(common::ByteView document, const common::Uuid& own_id) {
  TIRNA_TRY(auto kind, read_history_kind(document));
  if (kind.kind == "tirna.history.raw.v1") {
    TIRNA_TRY(auto raw, read_raw_history(document));
    return std::move(raw.conversations);
  }
  if (kind.kind == "tirna.history.v1") {
    TIRNA_TRY(auto web, read_web_history(document));
    return web_entries_to_payloads(web.conversations, own_id);
  }
  return std::unexpected(common::message_error("core-import-history-1", {{"other", kind.kind}}));
}

// An attachment with both blob id and key wins over text, and the entry's text and reply target
// are then dropped. An image is preferred to a file even when the image lacks its key; such an
// entry falls back to its text, or gives nothing without one.
std::optional<MessageTriple> web_entry_payload(const WebEntry& entry, const common::Uuid& own_id) {
  if (!entry.id || entry.deleted) return std::nullopt;
  const std::optional<common::Uuid> sender = entry.mine ? std::optional(own_id) : entry.sender_user_id;
  if (!sender) return std::nullopt;
  const auto& attachment = entry.image ? entry.image : entry.file;
  if (attachment && attachment->blob_id && attachment->key) {
    return MessageTriple{*entry.id, *sender, file_payload(*attachment)};
  }
  if (!entry.text) return std::nullopt;
  if (entry.reply_to) return MessageTriple{*entry.id, *sender, reply_payload(*entry.reply_to, *entry.text)};
  return MessageTriple{*entry.id, *sender, *entry.text};
}

std::vector<RawConv> web_entries_to_payloads(const std::vector<WebConv>& conversations, const common::Uuid& own_id) {
  std::vector<RawConv> converted;
  for (const WebConv& web : conversations) {
    RawConv conversation{.id = web.id, .messages = {}, .created_at = {}};
    for (const WebEntry& entry : web.messages) {
      if (auto message = web_entry_payload(entry, own_id)) conversation.messages.push_back(std::move(*message));
      if (entry.id && entry.created_at) conversation.created_at[*entry.id] = *entry.created_at;
    }
    // Reactions come without ids of their own, so they are numbered -1, -2 and so on within each
    // conversation; import_conversation renumbers them against the store.
    std::int64_t counter = 0;
    for (const auto& [message_id, emojis] : web.reactions) {
      for (const auto& [emoji, users] : emojis) {
        for (const auto& user : users) conversation.messages.emplace_back(--counter, user, reaction_payload(emoji, message_id));
      }
    }
    converted.push_back(std::move(conversation));
  }
  return converted;
}

Task<common::Result<std::size_t>> import_history(Session& session, common::ByteView document) {
  TIRNA_CO_TRY(auto conversations, read_history_document(document, session.user_id()));
  TIRNA_CO_TRY(auto local, co_await stored_conversations(session));
  std::unordered_set<common::Uuid> known;
  for (const auto& row : local) known.insert(row.id);

  std::size_t count = 0;
  for (const RawConv& conversation : conversations) {
    if (!known.contains(conversation.id)) continue;
    TIRNA_CO_TRY(auto imported, co_await import_conversation(session.store(), conversation));
    count += imported;
  }
  co_return count;
}

}  // namespace tirna::core
