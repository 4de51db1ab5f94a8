#pragma once
// Where a harness whose code under test reads or writes files puts them: in memory (/dev/shm)
// where the machine has it, since a disk makes every input wait for its writes, else the
// temporary folder.

#include <filesystem>
#include <string_view>

namespace tirna::fuzz {

// A path of this process's own below that folder, named `name` and the process id.
std::filesystem::path scratch_path(std::string_view name);

}  // namespace tirna::fuzz
