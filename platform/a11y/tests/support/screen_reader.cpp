/*
 * Gives a test its own message bus and runs the probe as a separate process, exchanging text with
 * it through pipes. The bus comes first: its constructor starts a daemon, asks it for the
 * accessibility bus and puts that address in the environment, where processes started later
 * inherit it. Probe output is read in short waits, and between them the caller's function is run
 * so that its window keeps drawing. Pipe ends are closed with care on both sides, because the end
 * of a stream is how each process learns that the other is done.
 */
#include "screen_reader.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string_view>
#include <thread>

extern char** environ;

namespace tirna::platform::a11y::testing {
namespace {

using namespace std::chrono_literals;

// Only a failure waits this long: a loaded machine starts the launcher slowly.
constexpr auto kLimit = 120s;

// The child's ends: `in` and `out` become its standard input and output (-1: the parent's).
pid_t spawn(std::vector<std::string> args, int in, int out, const std::vector<int>& close_in_child) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The parent's pipes are opened close-on-exec, but the copies made by dup2 are not, so just the
  // standard streams reach the new program. Standard error shares the output pipe, which puts a
  // failure's reason into the text read.
  if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
  if (out >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, out, 2);
  }
  for (int fd : close_in_child) posix_spawn_file_actions_addclose(&actions, fd);
  // These pointers lead into the strings of args, which must not be changed or moved until the
  // process has been started.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The probe is one process, whatever shard of the tests runs it.
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!entry.starts_with("GTEST_")) env_strings.push_back(entry);
  }
  std::vector<char*> env;
  for (auto& entry : env_strings) env.push_back(entry.data());
  env.push_back(nullptr);
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

// Reads what is there within `wait`; false at the end of the stream.
bool read_some(int fd, std::string& into, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLIN, 0};
  // Running out of time is not the end of the stream, so it returns true with nothing added. A
  // caller that loops on this needs a deadline of its own.
  if (poll(&p, 1, int(wait.count())) <= 0) return true;
  char buffer[4096];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n <= 0) return false;
  into.append(buffer, std::size_t(n));
  return true;
}

// The launcher puts the accessibility bus in the runtime folder it is given (each test's its own),
// and leaves with the session bus, which leaves with this process should the test die: the
// buses must not outlive it holding its output open.
pid_t start_session_bus(const std::string& address, const std::filesystem::path& runtime) {
  std::vector<std::string> args{"dbus-daemon", "--session", "--nofork", "--address=" + address};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The inherited XDG_RUNTIME_DIR is left out of the copy, so the test's folder is the one value
  // the daemon and what it starts can see.
  std::vector<std::string> env_strings{"XDG_RUNTIME_DIR=" + runtime.string()};
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("XDG_RUNTIME_DIR=")) env_strings.emplace_back(*e);
  std::vector<char*> env;
  for (auto& entry : env_strings) env.push_back(entry.data());
  env.push_back(nullptr);
  // Taken before the fork to compare with later: if the parent dies before the child's prctl call,
  // no signal will come, and the changed parent id is the sole sign of it.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  // Also returns the -1 of a failed fork, which the destructor knows by its check for a positive
  // id.
  if (pid != 0) return pid;
  // The child: only calls that are safe after fork in a threaded process.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(1);
  const int null = open("/dev/null", O_RDWR);
  dup2(null, 1);
  dup2(null, 2);
  execvpe(argv[0], argv.data(), env.data());
  // Reached only if the program could not be run. _exit skips the exit handlers and buffers copied
  // from the parent.
  _exit(127);
}

// Asking for org.a11y.Bus makes the session bus start the launcher if it is not running. Until the
// daemon listens the connection fails, and the empty result tells the caller to try again.
std::string ask_address(const std::string& session) {
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      session.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (!bus) return {};
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                                                G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr);
  std::string address;
  if (reply) {
    const gchar* text = nullptr;
    // "&s" lends the text from within the reply, so it is copied before the reply is released.
    g_variant_get(reply, "(&s)", &text);
    address = text ? text : "";
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return address;
}

}  // namespace

// Any failure leaves address_ empty, which is what a test checks. The variable is set only once
// there is an address to give.
AccessibilityBus::AccessibilityBus() {
  char pattern[] = "/tmp/tirna-a11y-XXXXXX";
  if (!mkdtemp(pattern)) return;
  folder_ = pattern;
  const std::string session = "unix:path=" + (folder_ / "bus").string();
  session_ = start_session_bus(session, folder_);
  const auto until = std::chrono::steady_clock::now() + kLimit;
  while (address_.empty() && std::chrono::steady_clock::now() < until) {
    address_ = ask_address(session);
    if (address_.empty()) std::this_thread::sleep_for(50ms);
  }
  if (!address_.empty()) setenv("AT_SPI_BUS_ADDRESS", address_.c_str(), 1);
}

AccessibilityBus::~AccessibilityBus() {
  unsetenv("AT_SPI_BUS_ADDRESS");
  // The launcher leaves with the session bus, and takes the accessibility bus with it.
  if (session_ > 0) {
    kill(session_, SIGTERM);
    // Waits for the daemon to be gone before its folder, which holds its socket, is deleted, and
    // leaves no zombie behind.
    waitpid(session_, nullptr, 0);
  }
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

ProbeResult run_probe(std::vector<std::string> args, const std::function<void()>& pump) {
  int pipe_fds[2];
  ProbeResult result;
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return result;
  args.insert(args.begin(), TIRNA_ATSPI_PROBE);
  const pid_t pid = spawn(args, -1, pipe_fds[1], {pipe_fds[0]});
  // With this end still open here, the pipe would never report its end and the loop below would
  // not stop when the probe exits.
  close(pipe_fds[1]);
  if (pid < 0) {
    close(pipe_fds[0]);
    return result;
  }
  const auto until = std::chrono::steady_clock::now() + kLimit;
  while (read_some(pipe_fds[0], result.output, 10ms)) {
    if (pump) pump();
    // The kill does not leave the loop itself: it closes the probe's end, and the next reads run
    // to the end of the stream. The id cannot have been reused, as the process is waited for only
    // afterwards.
    if (std::chrono::steady_clock::now() > until) kill(pid, SIGKILL);
  }
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A probe ended by a signal, the one for lateness included, gives -1, which differs from every
  // exit status.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

EventListener::EventListener(const std::string& app_name, const std::function<void()>& pump) {
  int in[2];
  int out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  // The child closes the parent's ends. If it kept a copy of in[1], closing input_ here would not
  // end its input and it would go on listening.
  pid_ = spawn({TIRNA_ATSPI_PROBE, "listen", app_name}, in[0], out[1], {in[1], out[0]});
  close(in[0]);
  close(out[1]);
  input_ = in[1];
  output_ = out[0];
  read_until("listening", pump);
}

EventListener::~EventListener() {
  // Closing its input tells the probe to leave. Its output is then read to the end, so it cannot
  // hang on a full pipe while the destructor waits for it.
  if (input_ >= 0) close(input_);
  if (output_ >= 0) {
    std::string rest;
    while (read_some(output_, rest, 100ms)) {
    }
    close(output_);
  }
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
}

std::vector<std::string> EventListener::read_arrived() {
  // One read at most, so a call takes about 10 ms when nothing has come. With "ab\ncd" in the
  // buffer, "ab" is returned and "cd" stays for the next call.
  if (output_ >= 0) read_some(output_, buffer_, 10ms);
  std::vector<std::string> lines;
  for (std::size_t end; (end = buffer_.find('\n')) != std::string::npos;) {
    lines.push_back(buffer_.substr(0, end));
    buffer_.erase(0, end + 1);
  }
  return lines;
}

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

std::vector<std::string> EventListener::read_until(const std::string& part, const std::function<void()>& pump) {
  std::vector<std::string> lines;
  const auto until = std::chrono::steady_clock::now() + kLimit;
  for (;;) {
    // Lines already in the buffer are used before more is read. The search stops at the match, and
    // what follows it stays in buffer_ for the next call, so no event is lost between calls.
    for (std::size_t end; (end = buffer_.find('\n')) != std::string::npos;) {
      lines.push_back(buffer_.substr(0, end));
      buffer_.erase(0, end + 1);
      if (lines.back().find(part) != std::string::npos) return lines;
    }
    // Past the limit this returns the lines read so far, so a caller has to look at the last one
    // to know whether the part was found.
    if (output_ < 0 || std::chrono::steady_clock::now() > until) return lines;
    if (!read_some(output_, buffer_, 10ms)) return lines;
    if (pump) pump();
  }
}

}  // namespace tirna::platform::a11y::testing
