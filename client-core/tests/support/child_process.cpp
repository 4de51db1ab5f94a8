/*
 * Runs a single test of this program again in a new process, picked by a test filter and told its
 * role through an environment variable that is_child() reads there. spawn_child() prepares
 * arguments, environment and output for both ways of starting. run_test_in_child() collects the
 * output through a pipe and then waits for the exit code. start_test_in_child() discards the
 * output and returns at once, and its caller must end the process with kill_child(), which also
 * reaps it.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace tirna::core::testing {
namespace {

// The link names the running binary whatever the working directory or argv[0] is.
std::filesystem::path own_program() { return std::filesystem::read_symlink("/proc/self/exe"); }

// This process's environment with `extra` set on top. The child runs its one test whatever share
// of the program's tests this process runs, so GoogleTest's sharding variables stay behind.
std::vector<std::string> child_environment(std::string_view role,
                                           std::vector<std::pair<std::string, std::string>> extra) {
  extra.emplace_back(kChildRoleVariable, std::string(role));
  const auto is = [](std::string_view entry, std::string_view name) {
    // The '=' must follow the name directly: HOME matches "HOME=/x" but not "HOMEPATH=/x".
    return entry.starts_with(name) && entry.size() > name.size() && entry[name.size()] == '=';
  };
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const bool replaced = std::ranges::any_of(extra, [&](const auto& pair) { return is(text, pair.first); });
    if (!replaced && !is(text, "GTEST_TOTAL_SHARDS") && !is(text, "GTEST_SHARD_INDEX")) entries.emplace_back(text);
  }
  for (const auto& [name, value] : extra) entries.push_back(name + "=" + value);
  return entries;
}

// The result points into `texts`, which must outlive it unchanged. The null pointer at the end
// marks the end of the array for the spawn call.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// Starts the child with its output going to `output_fd`.
int spawn_child(std::string_view test_name, std::string_view role, std::vector<std::string> arguments,
                std::vector<std::pair<std::string, std::string>> extra_env, int output_fd) {
  // `arguments` already holds the prefix, so a prefix command gets this program and its filter as
  // its own arguments. With an empty prefix the program itself becomes argv[0].
  arguments.push_back(own_program().string());
  arguments.push_back("--gtest_filter=" + std::string(test_name));
  auto environment = child_environment(role, std::move(extra_env));
  auto argv = pointers(arguments);
  auto envp = pointers(environment);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicated descriptors do not inherit close-on-exec, so the child keeps its output even
  // when `output_fd` has that flag.
  posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output_fd, STDERR_FILENO);
  pid_t pid = -1;
  // Looks a bare command name up in PATH, which lets a prefix name a command without its folder.
  // The error comes back as the return value, not in errno.
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "could not start " << argv[0] << ": " << std::strerror(spawned);
    return -1;
  }
  return pid;
}

int exit_code_of(int pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  // A child ended by a signal has no exit code and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool is_child(std::string_view role) {
  const char* value = std::getenv(kChildRoleVariable);
  return value != nullptr && role == value;
}

ChildOutcome run_test_in_child(std::string_view test_name, std::string_view role, std::vector<std::string> prefix,
                               std::vector<std::pair<std::string, std::string>> extra_env) {
  int fds[2];
  if (::pipe(fds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  // The parent's copy of the write end is closed right after the start. While it was open, read()
  // would never report the end of the output and the loop below would not finish.
  const int pid = spawn_child(test_name, role, std::move(prefix), std::move(extra_env), fds[1]);
  ::close(fds[1]);
  ChildOutcome outcome;
  char chunk[4096];
  // The output is read to its end before the wait. A child that fills the pipe blocks until
  // someone reads, so waiting first could hang both processes.
  for (ssize_t got; (got = ::read(fds[0], chunk, sizeof chunk)) > 0;) outcome.output.append(chunk, got);
  ::close(fds[0]);
  // When the start failed, the pid is -1 and the exit code keeps its default of -1; waitpid()
  // would take -1 as any child.
  if (pid > 0) outcome.exit_code = exit_code_of(pid);
  return outcome;
}

int start_test_in_child(std::string_view test_name, std::string_view role,
                        std::vector<std::pair<std::string, std::string>> extra_env) {
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int pid = spawn_child(test_name, role, {}, std::move(extra_env), null_fd);
  ::close(null_fd);
  return pid;
}

void kill_child(int pid) {
  ::kill(pid, SIGKILL);
  // Waits until the killed process is gone and reaps it, so no zombie stays behind; the exit code
  // is of no interest.
  exit_code_of(pid);
}

std::string current_test_name() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(info->test_suite_name()) + "." + info->name();
}

}  // namespace tirna::core::testing
