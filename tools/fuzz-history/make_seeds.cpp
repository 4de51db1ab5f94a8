// Writes the seed corpus of the history harness; run by hand when a transfer format changes:
//   fuzz-history-seeds tools/fuzz-history/corpus
// The documents are the two forms the import reads (this client's raw form and the web export),
// one of them also sealed to the fixed transfer key as the old device seals it; the transfer
// list holds a request signed by the account's identity.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "history_inputs.hpp"
#include "seed_file.hpp"
#include "tirna/core/net/base64.hpp"
#include "tirna/crypto/history_transfer.hpp"

namespace {

using namespace tirna;
using namespace tirna::fuzz_history;

std::filesystem::path folder;

// The selector goes in front of the body as one byte; the harness takes that byte modulo
// Selector::count, which gives the same selector back.
void save(const char* name, Selector selector, common::ByteView body) {
  fuzz::write_seed(folder / name, static_cast<std::uint8_t>(selector), body);
}

// Each message is [id, sender, text]. A text may itself be JSON, so its quotes are escaped:
// message 2 replies to 1, and the one with id -1 adds a reaction to 1. The second conversation has
// no messages.
constexpr std::string_view raw_document =
    R"({"kind":"tirna.history.raw.v1","conversations":[{"id":"67e55044-10b1-426f-9247-bb680e5fe0c8",)"
    R"("messages":[[1,"00000000-0000-0000-0000-0000000000b2","one"],[2,"00000000-0000-0000-0000-0000000000b2",)"
    R"("{\"kind\":\"tirna.reply.v1\",\"reply_to\":1,\"text\":\"two\"}"],[-1,"00000000-0000-0000-0000-0000000000a1",)"
    R"("{\"add\":true,\"emoji\":\"👍\",\"kind\":\"tirna.reaction.v1\",\"message_id\":1}"]],)"
    R"("created_at":{"1":"2024-05-01T10:00:00Z","2":"2024-05-01T10:01:00Z"}},)"
    R"({"id":"00000000-0000-0000-0000-0000000000c3","messages":[]}],"files":[]})";

// Entry 2 replies to 1, 3 is deleted, 4 has an image and 5 a file without name or type, whose size
// is the largest unsigned 64-bit value. One reaction lists a user, the other an empty list.
constexpr std::string_view web_document =
    R"({"kind":"tirna.history.v1","conversations":[{"id":"67e55044-10b1-426f-9247-bb680e5fe0c8",)"
    R"("messages":[{"id":1,"senderUserId":"00000000-0000-0000-0000-0000000000b2","text":"hi","createdAt":"t1"},)"
    R"({"id":2,"mine":true,"text":"re","replyTo":1},{"id":3,"deleted":true,"text":"gone"},)"
    R"({"id":4,"mine":true,"image":{"blobId":"00000000-0000-0000-0000-0000000000d4","key":"a2V5","name":"p.png",)"
    R"("mime":"image/png","size":12,"thumb":"dGg="}},{"id":5,"senderUserId":"00000000-0000-0000-0000-0000000000b2",)"
    R"("file":{"blobId":"00000000-0000-0000-0000-0000000000d5","key":"a2V5","size":18446744073709551615}}],)"
    R"("reactions":[[1,[["+1",["00000000-0000-0000-0000-0000000000a1"]],["x",[]]]]]}]})";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  folder = argv[1];
  save("document_raw", Selector::document, common::as_bytes(raw_document));
  save("document_web", Selector::document, common::as_bytes(web_document));
  // Uses the key pair and transfer id that the harness opens with, so that the seed gets past
  // opening to the document checks.
  const auto sealed = crypto::history_transfer::seal(transfer_keys().public_key, transfer_id(), common::as_bytes(web_document));
  if (!sealed) {
    std::fprintf(stderr, "%s\n", sealed.error().text().c_str());
    return 1;
  }
  save("sealed_web", Selector::sealed, *sealed);

  // Goes into both the signature and the row, since the harness verifies the signature against the
  // row's device_id.
  const auto device = *common::Uuid::parse("00000000-0000-0000-0000-0000000000e5");
  const auto signature = crypto::sign_history_request(account_identity(), common::as_bytes(kLoginName), device,
                                                      transfer_keys().public_key);
  // Ids and base64 text hold no character that JSON must escape, so they are joined in as they
  // are.
  const std::string transfers = R"([{"id":")" + transfer_id().to_string() + R"(","device_id":")" + device.to_string() +
                                R"(","device_name":"laptop","hpke_pubkey":")" + core::to_b64(transfer_keys().public_key) +
                                R"(","signature":")" + core::to_b64(signature) + R"("}])";
  save("transfers", Selector::transfers, common::as_bytes(transfers));
  // A single object, for the reader of one transfer id, which the harness runs on the same body
  // before the list reader.
  save("transfer_id", Selector::transfers, common::as_bytes(R"({"id":"00000000-0000-0000-0000-00000000f1f0"})"));
  return 0;
}
