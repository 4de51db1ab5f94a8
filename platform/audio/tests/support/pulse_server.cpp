/*
 * Runs a PulseAudio process in a temporary folder for the length of the test program. start writes
 * the ALSA configuration, spawns the server and polls its socket until a connection succeeds; only
 * then does it set the environment variables, so a failed start leaves them alone. From the spawn
 * on, a PulseServer object owns the process and the folder, and its destructor ends both.
 * shared_pulse_server keeps one such object, or the reason there is none.
 */
#include "pulse_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace tirna::platform::audio::testing {
namespace {

namespace fs = std::filesystem;

// Only the pulse plugin: no probing of the machine's own cards.
constexpr const char* kAlsaConfig =
    "pcm.!default { type pulse }\n"
    "ctl.!default { type pulse }\n"
    "pcm.pulse { type pulse }\n"
    "ctl.pulse { type pulse }\n";

// Tries a real connection, since a socket file can exist before anyone listens on it.
bool accepts_connections(const std::string& socket_path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The struct starts zeroed and the copy stops one byte short of the array, so the path stays
  // terminated.
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return connected;
}

std::string log_tail(const fs::path& log) {
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  // Keeps the last 2000 bytes, where the reason for a server's end is most likely to stand.
  return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
}

}  // namespace

std::optional<PulseServer> PulseServer::start(std::string& failure) {
  // mkdtemp replaces the six X in place, so the string must be writable and holds the real folder
  // name afterwards.
  std::string pattern = (fs::temp_directory_path() / "tirna-pulse-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    failure = std::string("no temporary folder: ") + std::strerror(errno);
    return std::nullopt;
  }
  const fs::path folder = pattern;
  const fs::path runtime = folder / "run";
  const fs::path pulse_runtime = runtime / "pulse";
  const fs::path home = folder / "home";
  fs::create_directories(pulse_runtime);
  fs::create_directories(home);
  fs::permissions(runtime, fs::perms::owner_all);
  fs::permissions(pulse_runtime, fs::perms::owner_all);
  const fs::path alsa_config = folder / "asound.conf";
  std::ofstream(alsa_config) << kAlsaConfig;
  const std::string socket_path = (pulse_runtime / "native").string();
  const fs::path log = folder / "pulseaudio.log";

  // Staying in the foreground keeps the spawned process id that of the server itself, which
  // waitpid and kill depend on. With -n the default script is not loaded, so the two modules named
  // here are what it starts with, and the idle time of -1 keeps it running without clients.
  std::vector<std::string> args = {
      "pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
      "--realtime=no", "--high-priority=no", "--log-target=stderr",
      "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_path,
      "--load=module-null-sink sink_name=tirna_null"};
  // Its own runtime folder and home, so it meets no other server and no user's settings; as
  // root it runs all the same (only warning that it is not meant to).
  std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime.string(), "PULSE_RUNTIME_PATH=" + pulse_runtime.string(),
                                  "HOME=" + home.string()};
  if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
  // The pointers lead into the strings of `args`, which must not change or go away before the
  // spawn; the null entry marks the end. `envp` below works the same way.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Comes after the log is opened as standard output, so that standard error is a copy of it and
  // the server's messages land in the file log_tail reads.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "pulseaudio", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    // posix_spawnp returns the error number, so it is read from the result and not from errno.
    failure = std::string("pulseaudio could not be started: ") + std::strerror(spawned);
    fs::remove_all(folder);
    return std::nullopt;
  }
  // From here on each return cleans up through this object. The failure texts below are built
  // before the return, while the log still exists.
  PulseServer server(pid, folder.string());

  // Waits for the server's socket; the bound is only the failure limit.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!accepts_connections(socket_path)) {
    int status = 0;
    // WNOHANG makes this a glance: 0 while the server runs, its id once it has ended.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      // waitpid has already collected the process, and its id may be given to another one, so the
      // destructor must not signal it.
      server.pid_ = -1;
      failure = "pulseaudio ended before it took connections:\n" + log_tail(log);
      return std::nullopt;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      failure = "pulseaudio took no connections within 30 s:\n" + log_tail(log);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::setenv("ALSA_CONFIG_PATH", alsa_config.c_str(), 1);
  ::setenv("PULSE_SERVER", ("unix:" + socket_path).c_str(), 1);
  // PortAudio also tries JACK; it must not start a JACK server of its own.
  ::setenv("JACK_NO_START_SERVER", "1", 1);
  return server;
}

// Returning the local server from start moves it into the optional. The source must give up both
// the process and the folder, or its destructor would stop the server just started; a moved-from
// string need not be empty, hence the clear().
PulseServer::PulseServer(PulseServer&& other) noexcept : pid_(other.pid_), folder_(std::move(other.folder_)) {
  other.pid_ = -1;
  other.folder_.clear();
}

// Waits for the process to end before removing the folder, so the server no longer writes there.
PulseServer::~PulseServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (!folder_.empty()) {
    // The overload with an error code does not throw on a file system error, which in a destructor
    // would end the program.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
}

// Function statics make the start happen once, even with several threads calling. A failure is
// kept too: later calls return null with the same reason and do not try again. The server stops
// when statics are destroyed at program exit.
const PulseServer* shared_pulse_server(std::string& failure) {
  static std::string reason;
  static std::optional<PulseServer> server = PulseServer::start(reason);
  failure = reason;
  return server ? &*server : nullptr;
}

}  // namespace tirna::platform::audio::testing
