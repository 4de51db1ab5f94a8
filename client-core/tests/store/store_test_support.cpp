/*
 * Gives the store tests raw file contents, a byte search and an opened store, with messages set to
 * English before each test.
 */
#include "store_test_support.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tirna::core::testing {

common::Bytes file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return common::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool contains(common::ByteView haystack, common::ByteView needle) {
  // An empty needle counts as not found, because its match is an empty range too.
  return !std::ranges::search(haystack, needle).empty();
}

void StoreTest::SetUp() { ASSERT_TRUE(i18n::set_language("en")); }

Store StoreTest::open_store(StoreLimits limits) {
  auto opened = run(Store::open(store_file(), limits));
  // Throws because ASSERT macros cannot be used in a function that returns a value.
  if (!opened) throw std::runtime_error("the store did not open: " + opened.error().text());
  return std::move(*opened);
}

}  // namespace tirna::core::testing
