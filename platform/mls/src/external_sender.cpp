/*
 * Converts between a list of external senders and the bytes held in their extension. Both
 * directions take the signature key before the credential and must stay in step.
 */
#include "tirna/platform/mls/external_sender.hpp"

namespace tirna::platform::mls {

Bytes encode_external_senders(const std::vector<ExternalSender>& senders) {
  Writer w;
  w.vector([&](Writer& v) {
    for (const auto& s : senders) {
      v.opaque(s.signature_key);
      s.credential.write(v);
    }
  });
  return w.take();
}

Result<std::vector<ExternalSender>> decode_external_senders(ByteView data) {
  // An empty list decodes successfully to an empty vector.
  return decode(data, [](Reader& r) {
    std::vector<ExternalSender> out;
    r.vector().each([&](Reader& v) {
      ExternalSender s;
      s.signature_key = v.opaque();
      s.credential = Credential::read(v);
      out.push_back(std::move(s));
    });
    return out;
  });
}

}  // namespace tirna::platform::mls
