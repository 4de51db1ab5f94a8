#pragma once
// Hex, vector-file and key helpers for the MLS tests.

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "tirna/common/bytes.hpp"
#include "tirna/common/hex.hpp"

namespace tirna::platform::mls::testing {

inline common::Bytes unhex(const std::string& hex) { return common::from_hex(hex).value(); }

inline nlohmann::json vector_file(const std::string& name) {
  std::ifstream in(std::string(TIRNA_MLS_VECTORS) + "/" + name);
  return nlohmann::json::parse(in);
}

template <class B>
common::Bytes plain(const B& bytes) {
  return common::Bytes(bytes.begin(), bytes.end());
}

}  // namespace tirna::platform::mls::testing
