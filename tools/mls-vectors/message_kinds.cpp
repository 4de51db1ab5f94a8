// messages.json, transcript-hashes.json

#include "tirna/platform/mls/framing.hpp"
#include "tirna/platform/mls/key_schedule.hpp"
#include "tirna/platform/mls/ratchet_tree.hpp"
#include "vector_kinds.hpp"

namespace tirna::mls_vectors {
namespace {

// Decodes `bytes` with `read` and checks that writing the value gives the same bytes.
template <class Read, class WriteFn>
void round_trip(const std::string& field, const Bytes& bytes, Read&& read, WriteFn&& write) {
  // Input that does not decode fails here under the field's name, before anything is written.
  const auto value = value_of(mls::decode(bytes, read), field);
  mls::Writer w;
  write(w, value);
  // Comparing bytes rather than values also catches a field that the reader accepts but the writer
  // drops or encodes differently.
  expect(w.bytes() == bytes, field + " does not re-encode to the same bytes");
}

// T needs a static `read` and a const `write(Writer&)`.
template <class T>
void round_trip_struct(const json& c, const std::string& field) {
  round_trip(field, hex(c.at(field)), T::read, [](mls::Writer& w, const T& v) { v.write(w); });
}

// The type is passed in because these fields hold a proposal's body without its type code;
// `read_body` needs it to choose the structure.
void proposal_body(const json& c, const std::string& field, std::uint16_t type) {
  round_trip(
      field, hex(c.at(field)), [type](mls::Reader& r) { return mls::Proposal::read_body(r, type); },
      [](mls::Writer& w, const mls::Proposal& p) { p.write_body(w); });
}

void messages(const json& c) {
  // These seven fields carry the MlsMessage wrapper; the structures after the loop are bare and
  // are decoded by their own types.
  for (const char* field : {"mls_welcome", "mls_group_info", "mls_key_package", "public_message_application",
                            "public_message_proposal", "public_message_commit", "private_message"}) {
    round_trip_struct<mls::MlsMessage>(c, field);
  }
  round_trip_struct<mls::RatchetTree>(c, "ratchet_tree");
  round_trip_struct<mls::GroupSecrets>(c, "group_secrets");
  round_trip_struct<mls::Commit>(c, "commit");
  const std::pair<const char*, std::uint16_t> proposals[] = {
      {"add_proposal", 1},
      {"update_proposal", 2},
      {"remove_proposal", 3},
      {"pre_shared_key_proposal", 4},
      {"re_init_proposal", 5},
      {"external_init_proposal", 6},
      {"group_context_extensions_proposal", 7},
  };
  for (const auto& [field, type] : proposals) proposal_body(c, field, type);
}

// Follows one commit through the transcript: the old interim hash and the commit give the
// confirmed hash, that hash and the key give the tag, and hash and tag together give the new
// interim hash.
void transcript_hashes(const json& c) {
  const auto suite = suite_of(c);
  const auto content = value_of(mls::decode(hex(c.at("authenticated_content")), mls::AuthenticatedContent::read),
                                "authenticated_content");
  // Must come before the checks below, which dereference the optional confirmation tag; a proposal
  // or application message stops here.
  expect(content.content.content_type() == mls::ContentType::commit && content.auth.confirmation_tag,
         "authenticated_content does not hold a commit");
  const Bytes confirmed = mls::confirmed_transcript_hash(suite, hex(c.at("interim_transcript_hash_before")),
                                                         content.confirmed_transcript_input());
  expect_bytes(confirmed, hex(c.at("confirmed_transcript_hash_after")), "confirmed transcript hash");
  expect_bytes(mls::confirmation_tag(suite, hex(c.at("confirmation_key")), confirmed), *content.auth.confirmation_tag,
               "confirmation tag");
  // Uses the tag carried in the message, which the previous check has already matched against the
  // computed one.
  expect_bytes(mls::interim_transcript_hash(suite, confirmed, *content.auth.confirmation_tag),
               hex(c.at("interim_transcript_hash_after")), "interim transcript hash");
}

}  // namespace

void register_message_kinds(std::map<std::string, Handler>& table) {
  table["messages.json"] = messages;
  table["transcript-hashes.json"] = transcript_hashes;
}

}  // namespace tirna::mls_vectors
