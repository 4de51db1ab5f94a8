// mls-vectors FILE...: runs every case of each RFC 9420 test-vector file whose kind it knows by
// the file's published name, one line per case, and a closing count. Exits non-zero on any failure.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "vector_kinds.hpp"

namespace mv = tirna::mls_vectors;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: mls-vectors FILE...\n";
    return 2;
  }
  std::size_t passed = 0;
  std::size_t failed = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path = argv[i];
    const std::string kind = path.filename().string();
    const auto handler = mv::handlers().find(kind);
    if (handler == mv::handlers().end()) {
      std::cout << kind << ": fail: unknown vector kind\n";
      ++failed;
      continue;
    }
    mv::json cases;
    try {
      std::ifstream in(path);
      cases = mv::json::parse(in);
    } catch (const std::exception& e) {
      std::cout << kind << ": fail: " << e.what() << "\n";
      ++failed;
      continue;
    }
    for (std::size_t n = 0; n < cases.size(); ++n) {
      std::cout << kind << " #" << n << ": ";
      try {
        handler->second(cases[n]);
        std::cout << "pass\n";
        ++passed;
      } catch (const mv::CaseSkipped& skipped) {
        std::cout << "skipped (cipher suite " << skipped.cipher_suite << ")\n";
      } catch (const std::exception& e) {
        std::cout << "fail: " << e.what() << "\n";
        ++failed;
      }
    }
  }
  std::cout << passed << " passed, " << failed << " failed\n";
  return failed == 0 ? 0 : 1;
}
