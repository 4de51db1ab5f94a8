// message-protection.json

#include "tirna/platform/mls/message_protection.hpp"
#include "vector_kinds.hpp"

namespace tirna::mls_vectors {
namespace {

// Leaves count from 0, so 1 is the second and last leaf of the two-leaf secret tree that Fixture
// builds.
constexpr mls::LeafIndex sender_leaf = 1;

// The values of one case that each check needs. frame signs with signature_priv and the checks
// verify with signature_pub, so the two must be a pair.
struct Fixture {
  mls::CipherSuite suite;
  mls::GroupContext context;
  Bytes signature_priv;
  Bytes signature_pub;
  Bytes encryption_secret;
  Bytes sender_data_secret;
  Bytes membership_key;

  // Derives a new two-leaf tree from the same secret at each call. In MLS a message key serves
  // once, so a receiver needs a tree of its own rather than the one that sealed the message.
  mls::SecretTree fresh_tree() const { return mls::SecretTree(suite, encryption_secret, 2); }
};

// Builds the content that leaf 1 would send and signs it. The signature covers the wire format and
// the group context as well, so a frame made for a public message cannot be reused for a private
// one.
mls::AuthenticatedContent frame(const Fixture& f, mls::WireFormat wire, decltype(mls::FramedContent::content) body) {
  mls::AuthenticatedContent a;
  a.wire_format = wire;
  a.content.group_id = f.context.group_id;
  a.content.epoch = f.context.epoch;
  a.content.sender = {mls::SenderType::member, sender_leaf};
  a.content.content = std::move(body);
  // Signing comes after group id, epoch, sender and body are set, because the signature covers
  // them; a field changed later would make verification fail.
  a.auth.signature = value_of(mls::sign_framed_content(wire, a.content, f.context, f.signature_priv), "signing");
  // Only a commit carries a confirmation tag. This one is a fixed filler, 32 bytes of 0x5a, not
  // derived from any key, and it is set after signing because the signature does not cover it.
  if (a.content.content_type() == mls::ContentType::commit) a.auth.confirmation_tag = Bytes(32, 0x5a);
  return a;
}

// Decrypts with the receiver's tree, then verifies the signature as a separate step. Either
// failure ends the case under the name in `what`; the caller still has to compare the body.
mls::AuthenticatedContent open_private(const Fixture& f, const mls::PrivateMessage& m, mls::SecretTree& tree,
                                       const std::string& what) {
  auto content = value_of(mls::unprotect_private(f.suite, m, tree, f.sender_data_secret), what);
  expect(mls::verify_framed_content(content, f.context, f.signature_pub), what + ": signature does not verify");
  return content;
}

// Runs four round trips for one body: the published public message, our own public one, the
// published private message, our own private one. `name` selects the fields, so "commit" reads
// "commit_pub" and "commit_priv".
void check_handshake(const Fixture& f, const json& c, const std::string& name,
                     const decltype(mls::FramedContent::content)& raw) {
  const auto pub = message_body<mls::PublicMessage>(c.at(name + "_pub"), name + "_pub");
  auto content = value_of(mls::unprotect_public(f.suite, pub, f.context, f.membership_key), name + "_pub");
  expect(mls::verify_framed_content(content, f.context, f.signature_pub), name + "_pub: signature does not verify");
  expect(content.content.content == raw, name + "_pub does not carry the " + name);

  const auto ours = value_of(
      mls::protect_public(f.suite, frame(f, mls::WireFormat::public_message, raw), f.context, f.membership_key),
      "protecting the " + name + " publicly");
  auto reopened = value_of(mls::unprotect_public(f.suite, ours, f.context, f.membership_key), "own " + name + "_pub");
  expect(mls::verify_framed_content(reopened, f.context, f.signature_pub), "own " + name + "_pub: signature");

  auto tree = f.fresh_tree();
  const auto priv = message_body<mls::PrivateMessage>(c.at(name + "_priv"), name + "_priv");
  expect(open_private(f, priv, tree, name + "_priv").content.content == raw, name + "_priv does not carry the " + name);

  const auto sealed = value_of(
      mls::protect_private(f.suite, frame(f, mls::WireFormat::private_message, raw), tree, f.sender_data_secret),
      "protecting the " + name + " privately");
  auto other = f.fresh_tree();
  expect(open_private(f, sealed, other, "own " + name + "_priv").content.content == raw,
         "own " + name + "_priv does not carry the " + name);
}

void message_protection(const json& c) {
  const auto suite = suite_of(c);
  Fixture f{suite,
            mls::GroupContext{.cipher_suite = suite.id,
                              .group_id = hex(c.at("group_id")),
                              .epoch = c.at("epoch").get<std::uint64_t>(),
                              .tree_hash = hex(c.at("tree_hash")),
                              .confirmed_transcript_hash = hex(c.at("confirmed_transcript_hash")),
                              .extensions = {}},
            hex(c.at("signature_priv")),
            hex(c.at("signature_pub")),
            hex(c.at("encryption_secret")),
            hex(c.at("sender_data_secret")),
            hex(c.at("membership_key"))};

  // Each body is decoded first, so the comparisons work on parsed values and not on their bytes.
  check_handshake(f, c, "proposal", value_of(mls::decode(hex(c.at("proposal")), mls::Proposal::read), "proposal"));
  check_handshake(f, c, "commit", value_of(mls::decode(hex(c.at("commit")), mls::Commit::read), "commit"));

  const Bytes application = hex(c.at("application"));
  // MLS does not allow application data in a public message, so here an error is the passing
  // result. That is why the call is tested directly and not through value_of, which would throw.
  expect(
      !mls::protect_public(suite, frame(f, mls::WireFormat::public_message, application), f.context, f.membership_key),
      "application data was protected as a public message");
  auto tree = f.fresh_tree();
  // The content is a variant, so the plain bytes are wrapped in the same type before the
  // comparison.
  const auto priv = message_body<mls::PrivateMessage>(c.at("application_priv"), "application_priv");
  expect(open_private(f, priv, tree, "application_priv").content.content ==
             decltype(mls::FramedContent::content)(application),
         "application_priv does not carry the application data");
  const auto sealed = value_of(mls::protect_private(suite, frame(f, mls::WireFormat::private_message, application),
                                                    tree, f.sender_data_secret, 16),
                               "protecting the application data");
  auto other = f.fresh_tree();
  expect(open_private(f, sealed, other, "own application_priv").content.content ==
             decltype(mls::FramedContent::content)(application),
         "own application_priv does not carry the application data");
}

}  // namespace

void register_protection_kinds(std::map<std::string, Handler>& table) {
  table["message-protection.json"] = message_protection;
}

}  // namespace tirna::mls_vectors
