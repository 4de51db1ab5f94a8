#pragma once
// Starting other programs by argument list, never through a shell: what a link, a path or an
// address holds reaches the program as one argument and nothing else.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tirna/common/error.hpp"

namespace tirna::platform::desktop::detail {

struct SpawnOptions {
  std::optional<std::filesystem::path> working_folder = std::nullopt;
  // Standard output and error to /dev/null instead of ours.
  bool quiet = false;
};

// Starts `program` (searched on PATH when it holds no "/") with `args` behind its name, standard
// input from /dev/null and the signal state of a fresh process; does not wait. A thread of its
// own reaps the process when it ends. The error text is the system's.
common::Result<pid_t> start_program(const std::string& program, const std::vector<std::string>& args,
                                    const SpawnOptions& options = {});

// Starts `program` the same way and waits for it; returns its exit status (128 + the signal for
// a process ended by a signal).
common::Result<int> run_program(const std::string& program, const std::vector<std::string>& args,
                                const SpawnOptions& options = {});

}  // namespace tirna::platform::desktop::detail
