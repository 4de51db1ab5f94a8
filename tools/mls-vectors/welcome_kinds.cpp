// welcome.json

#include "tirna/platform/mls/framing.hpp"
#include "tirna/platform/mls/welcome_crypto.hpp"
#include "vector_kinds.hpp"

namespace tirna::mls_vectors {
namespace {

// Opens a published Welcome as the new member would. The reference computed from the key package
// tells which entry of the message is meant for it, and the init key decrypts that entry.
void welcome(const json& c) {
  const auto suite = suite_of(c);
  const auto package = message_body<mls::KeyPackage>(c.at("key_package"), "key_package");
  const auto message = message_body<mls::Welcome>(c.at("welcome"), "welcome");
  // open_welcome decrypts both parts and checks the confirmation tag.
  const auto opened =
      value_of(mls::open_welcome(suite, message, package.ref(suite), hex(c.at("init_priv"))), "welcome");
  // The signer's key comes from the case.
  expect(opened.group_info.verify(hex(c.at("signer_pub"))), "group info signature does not verify");
}

}  // namespace

void register_welcome_kinds(std::map<std::string, Handler>& table) { table["welcome.json"] = welcome; }

}  // namespace tirna::mls_vectors
