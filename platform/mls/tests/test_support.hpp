#pragma once
// Hex, vector-file and key helpers for the MLS tests.

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "tirna/common/bytes.hpp"

namespace tirna::platform::mls::testing {

inline common::Bytes unhex(const std::string& hex) {
  common::Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

inline nlohmann::json vector_file(const std::string& name) {
  std::ifstream in(std::string(TIRNA_MLS_VECTORS) + "/" + name);
  return nlohmann::json::parse(in);
}

template <class B>
common::Bytes plain(const B& bytes) {
  return common::Bytes(bytes.begin(), bytes.end());
}

}  // namespace tirna::platform::mls::testing
