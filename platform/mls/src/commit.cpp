/*
 * Encodes and decodes update paths, proposals and commits in the MLS wire format. Writers and
 * readers mirror each other field by field, so a change to one side needs the same change on the
 * other. A commit is a list of tagged entries, either whole proposals or references to them,
 * followed by an optional update path. Reading stops with a DecodeError on a tag or proposal type
 * it does not know.
 */
#include "tirna/platform/mls/commit.hpp"

namespace tirna::platform::mls {
namespace {

// The tag tells the reader what follows in a commit's list: 1 is followed by a whole proposal, 2
// by the opaque bytes of a reference.
constexpr std::uint8_t by_value = 1;
constexpr std::uint8_t by_reference = 2;

void write_ciphertext(Writer& w, const HpkeCiphertext& c) {
  w.opaque(c.kem_output);
  w.opaque(c.ciphertext);
}

HpkeCiphertext read_ciphertext(Reader& r) {
  HpkeCiphertext c;
  c.kem_output = r.opaque();
  c.ciphertext = r.opaque();
  return c;
}

}  // namespace

void UpdatePath::write(Writer& w) const {
  leaf_node.write(w);
  w.vector([&](Writer& v) {
    for (const auto& n : nodes) {
      v.opaque(n.encryption_key);
      v.vector([&](Writer& c) {
        for (const auto& e : n.encrypted_path_secret) write_ciphertext(c, e);
      });
    }
  });
}

UpdatePath UpdatePath::read(Reader& r) {
  UpdatePath p;
  p.leaf_node = LeafNode::read(r);
  r.vector().each([&](Reader& v) {
    UpdatePathNode n;
    n.encryption_key = v.opaque();
    v.vector().each([&](Reader& c) { n.encrypted_path_secret.push_back(read_ciphertext(c)); });
    p.nodes.push_back(std::move(n));
  });
  return p;
}

void Proposal::write_body(Writer& w) const {
  std::visit(
      [&](const auto& p) {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, Add>) {
          p.key_package.write(w);
        } else if constexpr (std::is_same_v<T, Update>) {
          p.leaf_node.write(w);
        } else if constexpr (std::is_same_v<T, Remove>) {
          w.u32(p.removed);
        } else if constexpr (std::is_same_v<T, PreSharedKey>) {
          p.psk.write(w);
        } else if constexpr (std::is_same_v<T, ReInit>) {
          w.opaque(p.group_id);
          w.u16(p.version);
          w.u16(p.cipher_suite);
          write_extensions(w, p.extensions);
        } else if constexpr (std::is_same_v<T, ExternalInit>) {
          w.opaque(p.kem_output);
        } else {
          // GroupContextExtensions ends up here as the one alternative without a branch of its
          // own. A new proposal type needs its own branch above, or it would be written as
          // extensions or fail to compile.
          write_extensions(w, p.extensions);
        }
      },
      body);
}

// The caller has already consumed the type. These numbers must agree with what type() returns,
// which write puts in front of the body: 3 followed by a u32, for example, reads back as a Remove
// of that leaf.
Proposal Proposal::read_body(Reader& r, std::uint16_t type) {
  switch (type) {
    case 1:
      return {Add{KeyPackage::read(r)}};
    case 2:
      return {Update{LeafNode::read(r)}};
    case 3:
      return {Remove{r.u32()}};
    case 4:
      return {PreSharedKey{PreSharedKeyId::read(r)}};
    case 5: {
      ReInit p;
      p.group_id = r.opaque();
      p.version = r.u16();
      p.cipher_suite = r.u16();
      p.extensions = read_extensions(r);
      return {p};
    }
    case 6:
      return {ExternalInit{r.opaque()}};
    case 7:
      return {GroupContextExtensions{read_extensions(r)}};
    default:
      // A body carries no length of its own, so an unknown type cannot be skipped and ends the
      // decoding.
      throw DecodeError("unknown proposal type");
  }
}

void Proposal::write(Writer& w) const {
  w.u16(type());
  write_body(w);
}

Proposal Proposal::read(Reader& r) {
  const std::uint16_t type = r.u16();
  return read_body(r, type);
}

void Commit::write(Writer& w) const {
  w.vector([&](Writer& v) {
    for (const auto& p : proposals) {
      if (const auto* proposal = std::get_if<Proposal>(&p.value)) {
        v.u8(by_value);
        proposal->write(v);
      } else {
        v.u8(by_reference);
        v.opaque(std::get<Bytes>(p.value));
      }
    }
  });
  w.optional(path, [](Writer& o, const UpdatePath& p) { p.write(o); });
}

Commit Commit::read(Reader& r) {
  Commit c;
  r.vector().each([&](Reader& v) {
    const std::uint8_t kind = v.u8();
    if (kind == by_value) {
      c.proposals.push_back({Proposal::read(v)});
    } else if (kind == by_reference) {
      c.proposals.push_back({v.opaque()});
    } else {
      throw DecodeError("unknown ProposalOrRef type");
    }
  });
  if (r.present()) c.path = UpdatePath::read(r);
  return c;
}

// The hash covers the encoded authenticated content around a proposal, not the bare proposal. The
// label enters the hash too, so members must use exactly this string to get equal references.
Bytes proposal_ref(const CipherSuite& suite, ByteView authenticated_content) {
  return ref_hash(suite, "MLS 1.0 Proposal Reference", authenticated_content);
}

}  // namespace tirna::platform::mls
