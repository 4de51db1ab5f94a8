/*
 * Encodes, decodes, signs and verifies MLS leaf nodes with their credentials and capabilities. The
 * wire format has no field names, so each read must take fields in exactly the order its write
 * puts them. The leaf's source decides which extra fields are present and whether the signature
 * also covers the group id and leaf index.
 */
#include "tirna/platform/mls/leaf_node.hpp"

#include "tirna/common/try.hpp"

namespace tirna::platform::mls {

void write_u16_list(Writer& w, const std::vector<std::uint16_t>& values) {
  w.vector([&](Writer& v) {
    for (auto x : values) v.u16(x);
  });
}

std::vector<std::uint16_t> read_u16_list(Reader& r) {
  std::vector<std::uint16_t> out;
  r.vector().each([&](Reader& v) { out.push_back(v.u16()); });
  return out;
}

void Credential::write(Writer& w) const {
  w.u16(type);
  if (type == credential_basic) {
    w.opaque(identity);
  } else {
    w.vector([&](Writer& v) {
      for (const auto& c : certificates) v.opaque(c);
    });
  }
}

// The type decides the layout of what follows, so an unknown type throws instead of leaving the
// reader at an unknown position.
Credential Credential::read(Reader& r) {
  Credential c;
  c.type = r.u16();
  if (c.type == credential_basic) {
    c.identity = r.opaque();
  } else if (c.type == credential_x509) {
    r.vector().each([&](Reader& v) { c.certificates.push_back(v.opaque()); });
  } else {
    throw DecodeError("unknown credential type");
  }
  return c;
}

// The order of this list is the wire order and must stay the same as in read.
void Capabilities::write(Writer& w) const {
  for (const auto* list : {&versions, &cipher_suites, &extensions, &proposals, &credentials}) {
    write_u16_list(w, *list);
  }
}

Capabilities Capabilities::read(Reader& r) {
  Capabilities c;
  for (auto* list : {&c.versions, &c.cipher_suites, &c.extensions, &c.proposals, &c.credentials}) {
    *list = read_u16_list(r);
  }
  return c;
}

namespace {

// The fields that LeafNode and LeafNodeTBS share.
void write_content(Writer& w, const LeafNode& n) {
  w.opaque(n.encryption_key);
  w.opaque(n.signature_key);
  n.credential.write(w);
  n.capabilities.write(w);
  w.u8(static_cast<std::uint8_t>(n.source));
  // A key package leaf carries a lifetime, a commit leaf a parent hash and an update leaf nothing
  // extra. The switch in read mirrors this.
  switch (n.source) {
    case LeafNodeSource::key_package:
      w.u64(n.lifetime.not_before);
      w.u64(n.lifetime.not_after);
      break;
    case LeafNodeSource::update:
      break;
    case LeafNodeSource::commit:
      w.opaque(n.parent_hash);
      break;
  }
  write_extensions(w, n.extensions);
}

}  // namespace

void LeafNode::write(Writer& w) const {
  write_content(w, *this);
  w.opaque(signature);
}

LeafNode LeafNode::read(Reader& r) {
  LeafNode n;
  n.encryption_key = r.opaque();
  n.signature_key = r.opaque();
  n.credential = Credential::read(r);
  n.capabilities = Capabilities::read(r);
  const std::uint8_t source = r.u8();
  // Switching on the raw byte means the cast below only sees 1, 2 or 3. Fields belonging to the
  // other sources keep their defaults.
  switch (source) {
    case 1:
      n.lifetime.not_before = r.u64();
      n.lifetime.not_after = r.u64();
      break;
    case 2:
      break;
    case 3:
      n.parent_hash = r.opaque();
      break;
    default:
      throw DecodeError("unknown leaf node source");
  }
  n.source = static_cast<LeafNodeSource>(source);
  n.extensions = read_extensions(r);
  n.signature = r.opaque();
  return n;
}

// A key package leaf is signed before it belongs to a group, so both arguments are ignored for it.
// For the other sources they bind the signature to one group and one position, and a leaf copied
// elsewhere fails to verify.
Bytes LeafNode::to_be_signed(ByteView group_id, LeafIndex leaf_index) const {
  Writer w;
  write_content(w, *this);
  if (source != LeafNodeSource::key_package) {
    w.opaque(group_id);
    w.u32(leaf_index);
  }
  return w.take();
}

// Set every other field first, as a later change to one of them invalidates the signature.
Result<void> LeafNode::sign(ByteView signature_private_key, ByteView group_id, LeafIndex leaf_index) {
  TIRNA_TRY(signature, sign_with_label(signature_private_key, "LeafNodeTBS", to_be_signed(group_id, leaf_index)));
  return {};
}

bool LeafNode::verify(ByteView group_id, LeafIndex leaf_index) const {
  return verify_with_label(signature_key, "LeafNodeTBS", to_be_signed(group_id, leaf_index), signature);
}

}  // namespace tirna::platform::mls
