#pragma once
// Importing a history document that another device of the account (this client's raw form) or
// the web client's export produced into the local message history. Nothing is sent to the node.

#include <cstddef>
#include <optional>
#include <vector>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/core/wire/history_export.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// Stores the messages of the document's conversations that this device lists; the others are
// dropped. Returns the number of messages with an id above 0 that were really added. Messages with
// an id below 0 (reactions) are ids of the exporting device only: each gets a fresh id below
// every stored one, and one already stored with the same sender and text is not added again.
// "core-import-history-1" for an unknown kind; the first failure ends the import, and what was
// stored before stays.
platform::async::Task<common::Result<std::size_t>> import_history(Session& session, common::ByteView document);

// The conversations of a document of either form, as import_history stores them; the web
// export's are converted by web_entries_to_payloads. "core-import-history-1" for an unknown kind.
common::Result<std::vector<RawConv>> read_history_document(common::ByteView document, const common::Uuid& own_id);

// The web export as stored messages: per conversation the usable entries, then one message per
// reacting user with ids -1, -2, … counted afresh per conversation.
std::vector<RawConv> web_entries_to_payloads(const std::vector<WebConv>& conversations, const common::Uuid& own_id);

// The message an entry stands for; none for an entry without an id or a sender, a deleted one,
// and one with neither a text nor a usable attachment.
std::optional<MessageTriple> web_entry_payload(const WebEntry& entry, const common::Uuid& own_id);

}  // namespace tirna::core
