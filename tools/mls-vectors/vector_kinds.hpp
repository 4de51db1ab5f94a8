#pragma once
// The vector kinds this runner knows: each handler checks one case of its file and throws
// CaseFailure with the reason when the case does not hold.

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/platform/mls/cipher_suite.hpp"
#include "tirna/platform/mls/framing.hpp"

namespace tirna::mls_vectors {

using common::Bytes;
using nlohmann::json;
namespace mls = platform::mls;

struct CaseFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A case of a suite this client does not speak.
struct CaseSkipped {
  std::uint16_t cipher_suite;
};

using Handler = std::function<void(const json& test_case)>;

// File name as published (e.g. "tree-math.json") to its handler.
const std::map<std::string, Handler>& handlers();

void register_tree_kinds(std::map<std::string, Handler>& table);
void register_crypto_kinds(std::map<std::string, Handler>& table);
void register_key_schedule_kinds(std::map<std::string, Handler>& table);
void register_message_kinds(std::map<std::string, Handler>& table);
void register_treekem_kinds(std::map<std::string, Handler>& table);
void register_protection_kinds(std::map<std::string, Handler>& table);
void register_tree_validation_kinds(std::map<std::string, Handler>& table);
void register_welcome_kinds(std::map<std::string, Handler>& table);
void register_passive_client_kinds(std::map<std::string, Handler>& table);

// Helpers shared by the handlers.
Bytes hex(const json& value);
void expect(bool condition, const std::string& what);
template <class A, class B>
void expect_bytes(const A& actual, const B& expected, const std::string& what) {
  expect(Bytes(actual.begin(), actual.end()) == Bytes(expected.begin(), expected.end()), what + " differs");
}
template <class T>
T value_of(common::Result<T> result, const std::string& what) {
  if (!result) throw CaseFailure(what + ": " + result.error().text());
  return std::move(*result);
}
// The message `value` holds (hex), which must be of wire format T.
template <class T>
T message_body(const json& value, const std::string& what) {
  auto message = value_of(mls::MlsMessage::decode(hex(value)), what);
  auto* body = std::get_if<T>(&message.body);
  if (!body) throw CaseFailure(what + " has another wire format");
  return std::move(*body);
}
// The case's cipher suite; throws CaseSkipped for one this client does not speak.
mls::CipherSuite suite_of(const json& test_case);

}  // namespace tirna::mls_vectors
