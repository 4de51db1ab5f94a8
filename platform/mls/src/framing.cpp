/*
 * Encodes and decodes MLS messages and the framed content they carry. MlsMessage is the outermost
 * layer, and its wire format selects the body to read. Within framed content, a sender type and a
 * content type come before the parts that depend on them, so values must be read in the order
 * written. Unknown tags end the reading with a DecodeError.
 */
#include "tirna/platform/mls/framing.hpp"

namespace tirna::platform::mls {

void Sender::write(Writer& w) const {
  w.u8(static_cast<std::uint8_t>(type));
  // Only these two sender types have an index. The reader uses the same condition, and if the two
  // differed, every later field would be read from the wrong place.
  if (type == SenderType::member || type == SenderType::external) w.u32(index);
}

Sender Sender::read(Reader& r) {
  Sender s;
  const std::uint8_t type = r.u8();
  // The range is tested before the cast, so that no Sender holds a type outside the enum.
  if (type < 1 || type > 4) throw DecodeError("unknown sender type");
  s.type = static_cast<SenderType>(type);
  if (s.type == SenderType::member || s.type == SenderType::external) s.index = r.u32();
  return s;
}

void FramedContent::write_content(Writer& w) const {
  if (const auto* data = std::get_if<Bytes>(&content)) {
    w.opaque(*data);
  } else if (const auto* proposal = std::get_if<Proposal>(&content)) {
    proposal->write(w);
  } else {
    std::get<Commit>(content).write(w);
  }
}

decltype(FramedContent::content) FramedContent::read_content(Reader& r, ContentType type) {
  switch (type) {
    case ContentType::application:
      return r.opaque();
    case ContentType::proposal:
      return Proposal::read(r);
    case ContentType::commit:
      return Commit::read(r);
  }
  // Reached only by a value outside the three content types; the switch returns for each of them.
  throw DecodeError("unknown content type");
}

namespace {
ContentType read_content_type(Reader& r) {
  const std::uint8_t type = r.u8();
  if (type < 1 || type > 3) throw DecodeError("unknown content type");
  return static_cast<ContentType>(type);
}
}  // namespace

void FramedContent::write(Writer& w) const {
  w.opaque(group_id);
  w.u64(epoch);
  sender.write(w);
  w.opaque(authenticated_data);
  w.u8(static_cast<std::uint8_t>(content_type()));
  write_content(w);
}

FramedContent FramedContent::read(Reader& r) {
  FramedContent c;
  c.group_id = r.opaque();
  c.epoch = r.u64();
  c.sender = Sender::read(r);
  c.authenticated_data = r.opaque();
  // The content type is read while the arguments are evaluated, so its byte is consumed before the
  // content itself.
  c.content = read_content(r, read_content_type(r));
  return c;
}

void FramedContentAuthData::write(Writer& w) const {
  w.opaque(signature);
  // The writer goes by whether a tag is set, the reader by the content type. A tag must therefore
  // be set for commits and for nothing else, or the bytes will not read back.
  if (confirmation_tag) w.opaque(*confirmation_tag);
}

FramedContentAuthData FramedContentAuthData::read(Reader& r, ContentType type) {
  FramedContentAuthData a;
  a.signature = r.opaque();
  if (type == ContentType::commit) a.confirmation_tag = r.opaque();
  return a;
}

void AuthenticatedContent::write(Writer& w) const {
  w.u16(static_cast<std::uint16_t>(wire_format));
  content.write(w);
  auth.write(w);
}

AuthenticatedContent AuthenticatedContent::read(Reader& r) {
  AuthenticatedContent a;
  const std::uint16_t wire = r.u16();
  // Only public (1) and private (2) messages carry framed content; the other formats hold a
  // Welcome, GroupInfo or KeyPackage.
  if (wire != 1 && wire != 2) throw DecodeError("authenticated content of a wire format without content");
  a.wire_format = static_cast<WireFormat>(wire);
  a.content = FramedContent::read(r);
  a.auth = FramedContentAuthData::read(r, a.content.content_type());
  return a;
}

Bytes AuthenticatedContent::encode() const {
  Writer w;
  write(w);
  return w.take();
}

// The confirmation tag is left out because it is computed from the very hash this input goes into.
Bytes AuthenticatedContent::confirmed_transcript_input() const {
  Writer w;
  w.u16(static_cast<std::uint16_t>(wire_format));
  content.write(w);
  w.opaque(auth.signature);
  return w.take();
}

void PublicMessage::write(Writer& w) const {
  content.write(w);
  auth.write(w);
  // A missing tag is written as an empty field, because the reader expects one for every member
  // sender.
  if (content.sender.type == SenderType::member) w.opaque(membership_tag ? *membership_tag : Bytes{});
}

PublicMessage PublicMessage::read(Reader& r) {
  PublicMessage m;
  m.content = FramedContent::read(r);
  m.auth = FramedContentAuthData::read(r, m.content.content_type());
  if (m.content.sender.type == SenderType::member) m.membership_tag = r.opaque();
  return m;
}

// The content type travels in the clear here, while the sender is carried only in encrypted form.
void PrivateMessage::write(Writer& w) const {
  w.opaque(group_id);
  w.u64(epoch);
  w.u8(static_cast<std::uint8_t>(content_type));
  w.opaque(authenticated_data);
  w.opaque(encrypted_sender_data);
  w.opaque(ciphertext);
}

PrivateMessage PrivateMessage::read(Reader& r) {
  PrivateMessage m;
  m.group_id = r.opaque();
  m.epoch = r.u64();
  m.content_type = read_content_type(r);
  m.authenticated_data = r.opaque();
  m.encrypted_sender_data = r.opaque();
  m.ciphertext = r.opaque();
  return m;
}

void MlsMessage::write(Writer& w) const {
  w.u16(version);
  // The number must match the case in read that builds the same body type.
  w.u16(static_cast<std::uint16_t>(wire_format()));
  std::visit([&](const auto& m) { m.write(w); }, body);
}

MlsMessage MlsMessage::read(Reader& r) {
  MlsMessage m;
  m.version = r.u16();
  // The version is checked first, since the layout of what follows depends on it.
  if (m.version != protocol_version_mls10) throw DecodeError("unsupported protocol version");
  switch (r.u16()) {
    case 1:
      m.body = PublicMessage::read(r);
      break;
    case 2:
      m.body = PrivateMessage::read(r);
      break;
    case 3:
      m.body = Welcome::read(r);
      break;
    case 4:
      m.body = GroupInfo::read(r);
      break;
    case 5:
      m.body = KeyPackage::read(r);
      break;
    default:
      throw DecodeError("unknown wire format");
  }
  return m;
}

Bytes MlsMessage::encode() const {
  Writer w;
  write(w);
  return w.take();
}

// The namespace is spelled out because a plain decode would find this member function instead of
// the shared helper.
Result<MlsMessage> MlsMessage::decode(ByteView bytes) { return mls::decode(bytes, MlsMessage::read); }

}  // namespace tirna::platform::mls
