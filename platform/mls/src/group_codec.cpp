// A group's state as bytes in the storage map. The signer's private key is not part of it: it is
// kept once in the map under its public key.

#include "tirna/common/try.hpp"
#include "tirna/platform/mls/group.hpp"

namespace tirna::platform::mls {

namespace {
// Format 2 adds the ReInit standing, the policy and the older resumption PSKs; format 3 the
// policy's maximum lifetime. States of formats 1 and 2, all of this client's own groups, load
// with this client's maximum.
constexpr std::uint8_t state_format = 3;
}  // namespace

// The fields carry no tags, so encode and decode_state must go through them in the same order.
// What later formats added stands at the end, which lets an older state simply stop sooner; a
// change of layout needs a new state_format.
struct GroupCodec {
  static SecretBytes encode(const Group& g) {
    Writer w;
    w.u8(state_format);
    w.u16(g.suite_.id);
    w.opaque(g.signer_.public_key);
    w.u32(g.own_leaf_);
    w.u8(static_cast<std::uint8_t>(g.standing_));
    g.state_.write(w);
    write_node_keys(w, g.own_keys_);
    w.vector([&](Writer& v) {
      for (const auto& past : g.past_) past.write(v);
    });
    w.vector([&](Writer& v) {
      for (const auto& [ref, entry] : g.proposals_) {
        v.opaque(ref);
        entry.proposal.write(v);
        entry.sender.write(v);
      }
    });
    w.vector([&](Writer& v) {
      for (const auto& [public_key, private_key] : g.pending_update_keys_) {
        v.opaque(public_key);
        write_secret(v, private_key);
      }
    });
    w.u8(static_cast<std::uint8_t>(g.policy_.handshake_framing));
    w.u32(g.policy_.resumption_psks_kept);
    w.vector([&](Writer& v) {
      for (const auto& older : g.older_resumption_psks_) {
        v.u64(older.epoch);
        write_secret(v, older.psk);
      }
    });
    // The flag tells no maximum from a maximum of 0: the first is written as 0 and 0, the second
    // as 1 and 0.
    w.u8(g.policy_.max_lifetime_span ? 1 : 0);
    w.u64(g.policy_.max_lifetime_span.value_or(0));
    // The plain buffer holds private keys and PSKs, so it is wiped once copied into SecretBytes.
    Bytes plain = w.take();
    SecretBytes out(plain.begin(), plain.end());
    common::secure_zero(plain.data(), plain.size());
    return out;
  }

  static Result<Group> decode_state(const Storage& storage, ByteView bytes) {
    // Declared outside the lambda because the signer's key pair is fetched from storage only after
    // the whole state has been decoded.
    Bytes signer_public;
    TIRNA_TRY(auto g, decode(bytes, [&](Reader& r) {
                Group g;
                const std::uint8_t format = r.u8();
                if (format < 1 || format > state_format) throw DecodeError("unknown group state format");
                const auto suite = CipherSuite::find(r.u16());
                if (!suite) throw DecodeError("unsupported cipher suite");
                g.suite_ = *suite;
                signer_public = r.opaque();
                g.own_leaf_ = r.u32();
                const std::uint8_t standing = r.u8();
                // Checked before the cast, so that no value outside the enum gets in. Format 1
                // knows standings 0 and 1; a 2, for a group closed by a ReInit, is accepted from
                // format 2 on.
                if (standing > (format == 1 ? 1 : 2)) throw DecodeError("unknown group standing");
                g.standing_ = static_cast<Group::Standing>(standing);
                g.state_ = EpochState::read(r, *suite);
                g.own_keys_ = read_node_keys(r);
                // Appending keeps the newest-first order in which encode walked the list, and
                // enter relies on that order when it drops the last entry.
                r.vector().each([&](Reader& v) { g.past_.push_back(PastEpoch::read(v, *suite)); });
                r.vector().each([&](Reader& v) {
                  // Each part is read in its own statement. Nested in the emplace call, the reads
                  // could run in another order than the one they were written in.
                  Bytes ref = v.opaque();
                  auto proposal = Proposal::read(v);
                  auto sender = Sender::read(v);
                  g.proposals_.emplace(std::move(ref), CachedProposalEntry{std::move(proposal), sender});
                });
                r.vector().each([&](Reader& v) {
                  Bytes public_key = v.opaque();
                  g.pending_update_keys_.emplace(std::move(public_key), read_secret(v));
                });
                // A format 1 state ends before these fields, so the policy keeps its default
                // values and the list of older PSKs stays empty.
                if (format >= 2) {
                  const std::uint8_t framing = r.u8();
                  if (framing > 1) throw DecodeError("unknown handshake framing");
                  g.policy_.handshake_framing = static_cast<HandshakeFraming>(framing);
                  g.policy_.resumption_psks_kept = r.u32();
                  r.vector().each([&](Reader& v) {
                    const std::uint64_t epoch = v.u64();
                    g.older_resumption_psks_.push_back({epoch, read_secret(v)});
                  });
                }
                if (format >= 3) {
                  const std::uint8_t capped = r.u8();
                  if (capped > 1) throw DecodeError("unknown lifetime maximum");
                  // Read even when the flag is 0, because encode writes the number in either case.
                  const std::uint64_t span = r.u64();
                  g.policy_.max_lifetime_span = capped ? std::optional(span) : std::nullopt;
                }
                return g;
              }));
    auto signer = storage.signature_key_pair(signer_public);
    if (!signer) return common::fail("MLS: the group's signature key pair is missing from storage");
    g.signer_ = std::move(*signer);
    return g;
  }
};

void Group::save(Storage& storage) const {
  // The key pair is stored ahead of the state, since decode_state refuses a state whose key pair
  // is not in storage.
  storage.put_signature_key_pair(signer_);
  storage.put_group(group_id(), GroupCodec::encode(*this));
}

Result<Group> Group::load(const Storage& storage, ByteView group_id) {
  const auto bytes = storage.group(group_id);
  if (!bytes) return common::fail("MLS: no such group in storage");
  return GroupCodec::decode_state(storage, *bytes);
}

}  // namespace tirna::platform::mls
