#pragma once
// Child processes of the running test program, for what must run elsewhere: under a keyring
// session of its own, or killed half-way.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tirna::core::testing {

struct ChildOutcome {
  int exit_code = -1;  // -1 when the child did not end by itself
  std::string output;  // standard output and error together
};

// The environment variable that tells a child which part it plays.
inline constexpr const char* kChildRoleVariable = "TIRNA_TEST_CHILD";

// Whether this process is a child started to play `role`.
bool is_child(std::string_view role);

// Runs the single test `test_name` of this program in a child process with `role` set,
// behind `prefix` (a command that then runs the rest of the arguments), with `extra_env`.
ChildOutcome run_test_in_child(std::string_view test_name, std::string_view role, std::vector<std::string> prefix,
                               std::vector<std::pair<std::string, std::string>> extra_env);

// Starts the same as a child without waiting; kill_child ends it with SIGKILL.
int start_test_in_child(std::string_view test_name, std::string_view role,
                        std::vector<std::pair<std::string, std::string>> extra_env);
void kill_child(int pid);

// The name of the running test as a gtest filter ("Suite.Name").
std::string current_test_name();

}  // namespace tirna::core::testing
