#pragma once
// Authenticating and protecting framed content (RFC 9420 sections 6.1 to 6.3): signatures over
// FramedContentTBS, PublicMessage membership tags, and PrivateMessage sender-data and content
// encryption with zero padding.

#include <cstddef>
#include <cstdint>

#include "tirna/platform/mls/framing.hpp"
#include "tirna/platform/mls/secret_tree.hpp"

namespace tirna::platform::mls {

// FramedContentTBS; `context` is bound for member and new_member_commit senders.
Bytes framed_content_tbs(WireFormat wire_format, const FramedContent& content, const GroupContext& context);
Result<Bytes> sign_framed_content(WireFormat wire_format, const FramedContent& content, const GroupContext& context,
                                  ByteView signature_private_key);
bool verify_framed_content(const AuthenticatedContent& content, const GroupContext& context,
                           ByteView signature_public_key);

Bytes membership_tag(const CipherSuite& suite, ByteView membership_key, const AuthenticatedContent& content,
                     const GroupContext& context);

// Application data is never sent as a PublicMessage; member senders get a membership tag.
Result<PublicMessage> protect_public(const CipherSuite& suite, const AuthenticatedContent& content,
                                     const GroupContext& context, ByteView membership_key);
// Checks the membership tag of member senders; the caller checks the signature with the sender's key.
Result<AuthenticatedContent> unprotect_public(const CipherSuite& suite, const PublicMessage& message,
                                              const GroupContext& context, ByteView membership_key);

// Encrypts a member's content with the next key of its handshake or application ratchet and a
// fresh reuse guard, followed by `padding` zero bytes.
Result<PrivateMessage> protect_private(const CipherSuite& suite, const AuthenticatedContent& content,
                                       SecretTree& secret_tree, ByteView sender_data_secret, std::size_t padding = 0);
// What a PrivateMessage's encrypted sender data says: the sending leaf, the generation of the key
// the content was encrypted under, and the reuse guard mixed into its nonce.
struct SenderData {
  LeafIndex leaf = 0;
  std::uint32_t generation = 0;
  Bytes guard;
};
// Decrypts the sender data alone: no key of the secret tree is looked at or spent.
Result<SenderData> open_sender_data(const CipherSuite& suite, const PrivateMessage& message,
                                    ByteView sender_data_secret);

// Decrypts sender data and content; refuses non-zero padding, a sender outside the tree and used
// or out-of-window generations. The caller checks that the sender's leaf is a member and verifies
// the signature. With `pending` the ratchet does not move: the step that decrypted the content is
// put there, for the caller to take once it accepts the message. Without, the step is taken at
// once. A message that does not decrypt moves nothing.
Result<AuthenticatedContent> unprotect_private(const CipherSuite& suite, const PrivateMessage& message,
                                               SecretTree& secret_tree, ByteView sender_data_secret,
                                               RatchetStep* pending = nullptr);

}  // namespace tirna::platform::mls
