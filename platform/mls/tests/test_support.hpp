/*
 * Helpers that feed the MLS tests: they turn hex and files under TIRNA_MLS_VECTORS into bytes or
 * JSON, and supply one shared cipher suite.
 */
#pragma once
// Hex, vector-file and key helpers for the MLS tests.

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "tirna/common/bytes.hpp"
#include "tirna/common/hex.hpp"
#include "tirna/platform/mls/cipher_suite.hpp"

namespace tirna::platform::mls::testing {

inline common::Bytes unhex(const std::string& hex) { return common::from_hex(hex).value(); }

inline nlohmann::json vector_file(const std::string& name) {
  std::ifstream in(std::string(TIRNA_MLS_VECTORS) + "/" + name);
  return nlohmann::json::parse(in);
}

inline common::Bytes vector_bytes(const std::string& name) {
  std::ifstream in(std::string(TIRNA_MLS_VECTORS) + "/" + name, std::ios::binary);
  return common::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The suite most tests run on.
inline const CipherSuite& test_suite() {
  // Looked up on the first call and kept, so the returned reference stays valid for the whole test
  // run.
  static const CipherSuite suite = *CipherSuite::find(suite_chacha20poly1305);
  return suite;
}

// Copies a byte container into Bytes, so that secrets can be compared with EXPECT_EQ.
template <class B>
common::Bytes plain(const B& bytes) {
  return common::Bytes(bytes.begin(), bytes.end());
}

}  // namespace tirna::platform::mls::testing
