/*
 * Encodes, signs and checks MLS key packages. A single helper writes the fields before the
 * signature, so the wire form and the signed bytes share one layout. The leaf node must be signed
 * before the package, because the leaf's own signature is part of what the package signature
 * covers.
 */
#include "tirna/platform/mls/key_package.hpp"

#include "tirna/common/try.hpp"

namespace tirna::platform::mls {
namespace {

void write_content(Writer& w, const KeyPackage& k) {
  w.u16(k.version);
  w.u16(k.cipher_suite);
  w.opaque(k.init_key);
  k.leaf_node.write(w);
  write_extensions(w, k.extensions);
}

}  // namespace

void KeyPackage::write(Writer& w) const {
  write_content(w, *this);
  w.opaque(signature);
}

KeyPackage KeyPackage::read(Reader& r) {
  KeyPackage k;
  k.version = r.u16();
  k.cipher_suite = r.u16();
  k.init_key = r.opaque();
  k.leaf_node = LeafNode::read(r);
  k.extensions = read_extensions(r);
  k.signature = r.opaque();
  return k;
}

Bytes KeyPackage::encode() const {
  Writer w;
  write(w);
  return w.take();
}

Bytes KeyPackage::to_be_signed() const {
  Writer w;
  write_content(w, *this);
  return w.take();
}

Result<void> KeyPackage::sign(ByteView signature_private_key) {
  TIRNA_TRY(signature, sign_with_label(signature_private_key, "KeyPackageTBS", to_be_signed()));
  return {};
}

// Requiring a key package source means the leaf's signed bytes hold no group id or index, so the
// empty id and 0 are ignored.
bool KeyPackage::verify() const {
  return leaf_node.source == LeafNodeSource::key_package && leaf_node.verify({}, 0) &&
         verify_with_label(leaf_node.signature_key, "KeyPackageTBS", to_be_signed(), signature);
}

// Hashes the whole encoding, signature included, so take the reference only after signing.
Bytes KeyPackage::ref(const CipherSuite& suite) const {
  return ref_hash(suite, "MLS 1.0 KeyPackage Reference", encode());
}

}  // namespace tirna::platform::mls
