#pragma once
// A program the benchmark starts and reads a line from: a shell command with its standard output
// on a pipe, for the benchmarks that time a real process (start-up, first frame).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace tirna::bench {

struct ChildProgram {
  pid_t pid = -1;
  FILE* out = nullptr;
};

// Runs `command` through /bin/sh; `in_child` runs in the child first (its environment, say).
inline ChildProgram start_child(const std::string& command, const std::function<void()>& in_child = {}) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    if (in_child) in_child();
    execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), nullptr);
    _exit(127);
  }
  close(fds[1]);
  return {pid, fdopen(fds[0], "r")};
}

// The next line the child wrote, with its newline; empty when it ended without one.
inline std::string read_line(FILE* out) {
  char line[256];
  return std::fgets(line, sizeof line, out) ? std::string(line) : std::string();
}

// Waits for the child to end, ending it first when asked.
inline void finish(ChildProgram& child, bool kill_it) {
  if (kill_it) kill(child.pid, SIGTERM);
  waitpid(child.pid, nullptr, 0);
  std::fclose(child.out);
}

}  // namespace tirna::bench
