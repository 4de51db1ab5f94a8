/*
 * Carries group content from its signed form to the bytes on the wire and back. A FramedContent is
 * joined with its signature in an AuthenticatedContent, which is then turned into a PublicMessage
 * or encrypted into a PrivateMessage, and either one travels inside an MlsMessage. The kind of a
 * variant's value is not stored beside it but computed from the alternative it holds, so the two
 * cannot disagree.
 */
#pragma once
// Message framing (RFC 9420 section 6): FramedContent and its authentication, PublicMessage,
// PrivateMessage and the MLSMessage envelope.

#include <cstdint>
#include <optional>
#include <variant>

#include "tirna/platform/mls/commit.hpp"
#include "tirna/platform/mls/welcome.hpp"

namespace tirna::platform::mls {

enum class WireFormat : std::uint16_t {
  public_message = 1,
  private_message = 2,
  welcome = 3,
  group_info = 4,
  key_package = 5,
};

enum class ContentType : std::uint8_t { application = 1, proposal = 2, commit = 3 };

enum class SenderType : std::uint8_t { member = 1, external = 2, new_member_proposal = 3, new_member_commit = 4 };

struct Sender {
  SenderType type = SenderType::member;
  // The new_member types have no index on the wire, but the defaulted equality still compares this
  // field, so leave it at 0 for them.
  std::uint32_t index = 0;  // leaf index of a member, sender index of an external sender

  void write(Writer& w) const;
  static Sender read(Reader& r);
  friend bool operator==(const Sender&, const Sender&) = default;
};

struct FramedContent {
  Bytes group_id;
  std::uint64_t epoch = 0;
  Sender sender;
  Bytes authenticated_data;
  using Body = std::variant<Bytes, Proposal, Commit>;  // application data, proposal or commit
  Body content;

  // Relies on Body listing its alternatives in the order of ContentType, whose values start at 1:
  // a Proposal has index 1 and gives 2. Reordering Body would mislabel content without a compile
  // error.
  ContentType content_type() const { return static_cast<ContentType>(content.index() + 1); }
  void write(Writer& w) const;
  static FramedContent read(Reader& r);
  // The content alone, as in PrivateMessageContent.
  void write_content(Writer& w) const;
  static decltype(content) read_content(Reader& r, ContentType type);
  friend bool operator==(const FramedContent&, const FramedContent&) = default;
};

struct FramedContentAuthData {
  Bytes signature;
  std::optional<Bytes> confirmation_tag;  // present exactly for commits

  void write(Writer& w) const;
  // The encoding has no marker for the confirmation tag, so `type`, taken from the content,
  // decides whether one is read.
  static FramedContentAuthData read(Reader& r, ContentType type);
  friend bool operator==(const FramedContentAuthData&, const FramedContentAuthData&) = default;
};

struct AuthenticatedContent {
  // Covered by the signature, so it must be settled before signing: content signed for one framing
  // does not verify under another.
  WireFormat wire_format = WireFormat::public_message;
  FramedContent content;
  FramedContentAuthData auth;

  void write(Writer& w) const;
  static AuthenticatedContent read(Reader& r);
  Bytes encode() const;
  // ConfirmedTranscriptHashInput: the encoding without the confirmation tag.
  Bytes confirmed_transcript_input() const;
  friend bool operator==(const AuthenticatedContent&, const AuthenticatedContent&) = default;
};

struct PublicMessage {
  FramedContent content;
  FramedContentAuthData auth;
  std::optional<Bytes> membership_tag;  // present exactly for member senders

  void write(Writer& w) const;
  static PublicMessage read(Reader& r);
  friend bool operator==(const PublicMessage&, const PublicMessage&) = default;
};

struct PrivateMessage {
  Bytes group_id;
  std::uint64_t epoch = 0;
  // Sent in clear, since the receiver needs it to choose between the handshake and application
  // ratchets and to parse the decrypted content.
  ContentType content_type = ContentType::application;
  Bytes authenticated_data;
  Bytes encrypted_sender_data;
  Bytes ciphertext;

  void write(Writer& w) const;
  static PrivateMessage read(Reader& r);
  friend bool operator==(const PrivateMessage&, const PrivateMessage&) = default;
};

struct MlsMessage {
  std::uint16_t version = protocol_version_mls10;
  std::variant<PublicMessage, PrivateMessage, Welcome, GroupInfo, KeyPackage> body;

  // The same index rule as content_type: a Welcome has index 2 and gives 3.
  WireFormat wire_format() const { return static_cast<WireFormat>(body.index() + 1); }
  void write(Writer& w) const;
  static MlsMessage read(Reader& r);
  Bytes encode() const;
  static Result<MlsMessage> decode(ByteView bytes);
  friend bool operator==(const MlsMessage&, const MlsMessage&) = default;
};

// An mls10 MLSMessage around `body`.
template <class T>
MlsMessage wrap_message(T&& body) {
  MlsMessage m;
  // The stripped type selects the alternative, and with it the wire format; an lvalue is copied
  // and an rvalue moved.
  m.body.emplace<std::remove_cvref_t<T>>(std::forward<T>(body));
  return m;
}

}  // namespace tirna::platform::mls
