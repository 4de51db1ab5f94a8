/*
 * Encodes and decodes the group context in one fixed field order; write and read must stay in
 * step, and since epoch secrets are derived from the encoded bytes, a changed order would change
 * the keys.
 */
#include "tirna/platform/mls/group_context.hpp"

namespace tirna::platform::mls {

void GroupContext::write(Writer& w) const {
  w.u16(version);
  w.u16(cipher_suite);
  w.opaque(group_id);
  w.u64(epoch);
  w.opaque(tree_hash);
  w.opaque(confirmed_transcript_hash);
  write_extensions(w, extensions);
}

GroupContext GroupContext::read(Reader& r) {
  GroupContext c;
  c.version = r.u16();
  c.cipher_suite = r.u16();
  c.group_id = r.opaque();
  c.epoch = r.u64();
  c.tree_hash = r.opaque();
  c.confirmed_transcript_hash = r.opaque();
  c.extensions = read_extensions(r);
  return c;
}

Bytes GroupContext::encode() const {
  Writer w;
  write(w);
  return w.take();
}

}  // namespace tirna::platform::mls
