/*
 * Tells where the installed program belongs, where the running one is and whether a program lies
 * in the install folder, and reads the process id that install passes as text.
 */
#include <charconv>
#include <cstdlib>
#include <system_error>

#include "tirna/platform/desktop/install.hpp"
#include "tirna/platform/desktop/xdg.hpp"

namespace tirna::platform::desktop {
namespace fs = std::filesystem;

fs::path install_dir() {
  if (const char* configured = std::getenv("TIRNA_INSTALL_DIR")) return fs::path(configured);
  // With no data folder known, the result is relative to the working folder: "./tirna".
  return data_home().value_or(fs::path(".")) / "tirna";
}

common::Result<fs::path> current_exe() {
  std::error_code error;
  auto path = fs::read_symlink("/proc/self/exe", error);
  if (error) return common::fail(error.message());
  return path;
}

bool is_installed(const fs::path& program) {
  std::error_code error;
  // Both folders are resolved, so links and ".." do not hide a match. An install folder that does
  // not exist means not installed.
  const auto installed = fs::canonical(install_dir(), error);
  if (error) return false;
  const auto folder = fs::canonical(program.parent_path(), error);
  return !error && installed == folder;
}

std::optional<std::uint32_t> parse_process_id(std::string_view text) {
  // One plus sign is allowed, which from_chars would refuse. The digit test after it turns away
  // "++5" and "+-5".
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up, so "12x" fails, as does 4294967296, which is one too large for
  // 32 bits.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace tirna::platform::desktop
