/*
 * Builds the table from vector file name to handler and holds the helpers that handlers use to
 * read a case and judge it. A handler that returns has passed; the exceptions thrown here end its
 * case at once.
 */
#include "vector_kinds.hpp"

#include "tirna/common/hex.hpp"

namespace tirna::mls_vectors {

const std::map<std::string, Handler>& handlers() {
  // Built on the first call and shared by all later ones.
  static const auto table = [] {
    std::map<std::string, Handler> t;
    register_tree_kinds(t);
    register_crypto_kinds(t);
    register_key_schedule_kinds(t);
    register_message_kinds(t);
    register_treekem_kinds(t);
    register_protection_kinds(t);
    register_tree_validation_kinds(t);
    register_welcome_kinds(t);
    register_passive_client_kinds(t);
    return t;
  }();
  return table;
}

Bytes hex(const json& value) {
  // A null field reads as empty bytes, not as a failure.
  if (value.is_null()) return {};
  auto bytes = common::from_hex(value.get<std::string>());
  if (!bytes) throw CaseFailure("not a hex string");
  return *std::move(bytes);
}

void expect(bool condition, const std::string& what) {
  if (!condition) throw CaseFailure(what);
}

mls::CipherSuite suite_of(const json& test_case) {
  const auto id = test_case.at("cipher_suite").get<std::uint16_t>();
  const auto suite = mls::CipherSuite::find(id);
  if (!suite) throw CaseSkipped{id};
  return *suite;
}

}  // namespace tirna::mls_vectors
