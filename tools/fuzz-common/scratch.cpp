/*
 * Builds a path from a name and the process id, without creating anything there.
 */
#include "scratch.hpp"

#include <unistd.h>

#include <string>

namespace tirna::fuzz {

std::filesystem::path scratch_path(std::string_view name) {
  // With an error code, a check that fails counts as no folder instead of throwing.
  std::error_code error;
  const std::filesystem::path memory = "/dev/shm";
  const std::filesystem::path folder =
      std::filesystem::is_directory(memory, error) ? memory : std::filesystem::temp_directory_path();
  return folder / (std::string(name) + "-" + std::to_string(getpid()));
}

}  // namespace tirna::fuzz
