#include "core_test_support.hpp"

#include <stdlib.h>

#include <array>
#include <system_error>

namespace tirna::core::testing {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tirna-tests-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

crypto::Identity identity_of(std::uint8_t seed_byte) {
  std::array<std::uint8_t, 32> seed{};
  seed.fill(seed_byte);
  return crypto::Identity::from_seed(seed);
}

void hide_session_bus(std::string_view program) {
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::unsetenv("DISPLAY");
  ::setenv("XDG_RUNTIME_DIR", ("/nonexistent/" + std::string(program)).c_str(), 1);
}

}  // namespace tirna::core::testing
