/*
 * Starts child processes through posix_spawnp with a controlled signal state and standard streams.
 * Both public functions go through the local spawn, which prepares a SpawnSetup and launches with
 * it. They differ in who waits: start_program leaves that to a detached thread, run_program blocks
 * in wait_status.
 */
#include "spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace tirna::platform::desktop::detail {
namespace {

common::Error system_error(int code) { return common::Error(std::generic_category().message(code)); }

// Owns the attribute and file-action objects of one posix_spawnp call.
class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawnattr_init(&attributes_);
    ::posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Returns 0 or the first error number; later steps are skipped once one fails.
  int prepare(const SpawnOptions& options) {
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    int error = ::posix_spawnattr_setsigmask(&attributes_, &none);
    if (error == 0) error = ::posix_spawnattr_setsigdefault(&attributes_, &all);
    // The mask and the default set stored above take effect only with these flags.
    if (error == 0) error = ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (error == 0) error = ::posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    if (error == 0 && options.quiet) {
      error = ::posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
      // File actions run in the order they were added, so descriptor 2 becomes a copy of the
      // /dev/null just opened on 1.
      if (error == 0) error = ::posix_spawn_file_actions_adddup2(&actions_, 1, 2);
    }
    if (error == 0 && options.working_folder) {
      error = ::posix_spawn_file_actions_addchdir_np(&actions_, options.working_folder->c_str());
    }
    return error;
  }

  common::Result<pid_t> spawn(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // argv holds pointers into program and args, which must stay alive and unchanged until
    // posix_spawnp returns.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns its error number instead of setting errno.
    const int error = ::posix_spawnp(&pid, program.c_str(), &actions_, &attributes_, argv.data(), environ);
    if (error != 0) return common::fail(system_error(error));
    return pid;
  }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

common::Result<pid_t> spawn(const std::string& program, const std::vector<std::string>& args,
                            const SpawnOptions& options) {
  SpawnSetup setup;
  if (const int error = setup.prepare(options); error != 0) return common::fail(system_error(error));
  return setup.spawn(program, args);
}

int wait_status(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // An interrupted wait is repeated; another failure gives -1, which no exit status can equal.
    if (errno != EINTR) return -1;
  }
  // A process killed by signal 9 gives 128 + 9 = 137, an ordinary exit gives its own code.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace

common::Result<pid_t> start_program(const std::string& program, const std::vector<std::string>& args,
                                    const SpawnOptions& options) {
  auto pid = spawn(program, args, options);
  // The pid is captured by value because the detached thread can outlive this call.
  if (pid) std::thread([child = *pid] { wait_status(child); }).detach();
  return pid;
}

common::Result<int> run_program(const std::string& program, const std::vector<std::string>& args,
                                const SpawnOptions& options) {
  auto pid = spawn(program, args, options);
  if (!pid) return common::fail(pid.error());
  return wait_status(*pid);
}

}  // namespace tirna::platform::desktop::detail
