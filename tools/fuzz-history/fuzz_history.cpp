// One fuzz input through one reader of a history transfer: the first byte picks the reader
// (history_inputs.hpp). Any crash, sanitizer report or broken property below is a finding.
//
// Properties: an opened blob is the sealed one without its overhead; every message a web export
// becomes is a payload our own readers take back: a reaction reads as one with the entry's
// message id, a reply as a reply to the entry's message, a file as a file payload.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "history_inputs.hpp"
#include "tirna/core/groups/import_history.hpp"
#include "tirna/core/net/base64.hpp"
#include "tirna/core/wire/history_export.hpp"
#include "tirna/core/wire/history_transfer.hpp"
#include "tirna/core/wire/payload_markers.hpp"
#include "tirna/crypto/history_transfer.hpp"

namespace {

using namespace tirna;
using namespace tirna::fuzz_history;
using common::ByteView;

void require(bool property) {
  if (!property) std::abort();
}

void check_web_entries(ByteView document) {
  const auto web = core::read_web_history(document);
  if (!web) return;
  for (const auto& conversation : web->conversations) {
    for (const auto& entry : conversation.messages) {
      const auto message = core::web_entry_payload(entry, own_id());
      if (!message) continue;
      const auto& text = std::get<2>(*message);
      const auto& attachment = entry.image ? entry.image : entry.file;
      if (attachment && attachment->blob_id && attachment->key) {
        const auto kind = core::read_kind_only(text);
        require(kind && kind->kind == "tirna.file.v2");
      } else if (entry.reply_to) {
        const auto reply = core::read_reply_marker(text);
        require(reply && reply->reply_to == *entry.reply_to && reply->text == *entry.text);
      }
    }
  }
  for (const auto& conversation : core::web_entries_to_payloads(web->conversations, own_id())) {
    for (const auto& [id, sender, text] : conversation.messages) {
      if (id >= 0) continue;
      const auto reaction = core::read_reaction_marker(text);
      require(reaction && reaction->add);
    }
  }
}

void check_document(ByteView document) {
  (void)core::read_history_document(document, own_id());
  check_web_entries(document);
}

void check_sealed(ByteView sealed) {
  const auto document = crypto::history_transfer::open(transfer_keys().private_key, transfer_id(), sealed);
  if (!document) return;
  require(document->size() < sealed.size());
  check_document(*document);
}

void check_transfers(std::string_view body) {
  (void)core::read_history_transfer_id(body);
  const auto transfers = core::read_history_transfers(body);
  if (!transfers) return;
  for (const auto& row : *transfers) {
    const auto key = core::from_b64(row.hpke_pubkey);
    const auto signature = core::from_b64(row.signature);
    if (!key || !signature) continue;
    (void)crypto::verify_history_request(account_identity().public_key(), common::as_bytes(kLoginName), row.device_id,
                                         *key, *signature);
    (void)crypto::history_code(*key);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteView input(data + 1, size - 1);
  switch (static_cast<Selector>(data[0] % static_cast<std::uint8_t>(Selector::count))) {
    case Selector::sealed:
      check_sealed(input);
      break;
    case Selector::document:
      check_document(input);
      break;
    case Selector::transfers:
      check_transfers(common::as_text(input));
      break;
    case Selector::count:
      break;
  }
  return 0;
}
