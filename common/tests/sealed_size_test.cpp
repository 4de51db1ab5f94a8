#include "tirna/common/sealed_size.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tirna::common {
namespace {

TEST(SealedSize, ChunkBoundaries) {
  struct Case {
    std::uint64_t plain;
    std::uint64_t sealed;
  };
  const Case cases[] = {
      {0, 16},
      {1, 17},
      {1'048'575, 1'048'591},
      {1'048'576, 1'048'592},
      {1'048'577, 1'048'609},
      {2'097'152, 2'097'184},
      {2'097'153, 2'097'201},
  };
  for (const auto& c : cases) EXPECT_EQ(encrypted_size(c.plain), c.sealed) << c.plain;
}

TEST(SealedSize, RefusesSizesThatWouldWrapAround) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(encrypted_size(max), std::nullopt);
  // The largest plaintext whose sealed size is exactly the 64-bit maximum; one byte more starts a
  // new chunk and no longer fits.
  constexpr std::uint64_t fitting = 18'446'462'603'027'742'719u;
  EXPECT_EQ(encrypted_size(fitting), max);
  EXPECT_EQ(encrypted_size(fitting + 1), std::nullopt);
}

}  // namespace
}  // namespace tirna::common
