#include <grp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include <gtest/gtest.h>

#include "desktop_test_support.hpp"
#include "tirna/platform/desktop/instance.hpp"

extern char** environ;

namespace tirna::platform::desktop {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnvironment;
using testing::TempFolder;
using namespace std::chrono_literals;

constexpr const char* kSecondStartRole = "TIRNA_DESKTOP_TEST_SECOND_START";

TEST(FindLinkArg, FindsTheFirstLinkAfterTheProgramPathAsWritten) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> link;
  };
  const Case cases[] = {
      {{"tirna", "TIRNA://Join/AbC"}, "TIRNA://Join/AbC"},
      {{"tirna", "--shortcuts", "tirna://a", "tirna://b"}, "tirna://a"},
      {{"tirna", "tirna://"}, "tirna://"},
      {{"tirna", "tirna:/"}, std::nullopt},
      {{"tirna", "xtirna://a", "https://tirna://a"}, std::nullopt},
      {{"tirna://program-path"}, std::nullopt},
      {{"tirna", "tirna://" + std::string(kLongestLink, 'a'), "tirna://b"}, "tirna://b"},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_link_arg(c.args), c.link) << ::testing::PrintToString(c.args);
}

TEST(LinkFromLine, TrimsWhiteSpaceAndRefusesEmptyOrBrokenText) {
  struct Case {
    std::string bytes;
    std::optional<std::string> link;
  };
  const Case cases[] = {
      {"tirna://join/x\n", "tirna://join/x"},
      {" \ttirna://join/x \r\n", "tirna://join/x"},
      {"\u00a0tirna://join/x\u2003\n", "tirna://join/x"},
      {"tirna://ünï/x", "tirna://ünï/x"},
      {"   \n", std::nullopt},
      {"", std::nullopt},
      {"tirna://join/\xff\n", std::nullopt},
      {"tirna://join/\xc3\n", std::nullopt},
      {" " + std::string(kLongestLink, 'a') + " \n", std::string(kLongestLink, 'a')},
      {std::string(kLongestLink + 1, 'a') + "\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(link_from_line(c.bytes), c.link) << ::testing::PrintToString(c.bytes);
}

// Counts the listener's wake calls and lets a test wait for them.
class Waker {
 public:
  std::function<void()> function() {
    return [this] {
      std::lock_guard lock(mutex_);
      ++count_;
      changed_.notify_all();
    };
  }
  bool wait_for(int count, std::chrono::milliseconds limit = 30s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return count_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

class SingleInstance : public ::testing::Test {
 protected:
  struct Socket {
    explicit Socket(int f) : fd(f) {}
    Socket(Socket&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    ~Socket() {
      if (fd >= 0) ::close(fd);
    }
    int fd;
  };

  void SetUp() override {
    if (std::getenv(kSecondStartRole) == nullptr) {
      environment_.emplace(std::initializer_list<ScopedEnvironment::Variable>{{"XDG_RUNTIME_DIR", runtime_.path().string()}});
    }
  }

  std::optional<InstanceListener> start(ListenerLimits limits = {}) {
    return InstanceListener::start(waker_.function(), limits);
  }

  // A raw connection to the listener's socket.
  Socket connect_raw() {
    const auto path = instance_socket_path();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path->c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    return Socket(fd);
  }

  void send_raw(std::string_view bytes) {
    auto fd = connect_raw();
    ASSERT_EQ(::send(fd.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }

  // Every link taken until `last` arrives (which ends the list), or what came within the bound.
  std::vector<std::string> links_until(InstanceListener& listener, const std::string& last) {
    std::vector<std::string> links;
    testing::wait_until([&] {
      while (auto link = listener.take_link()) links.push_back(*link);
      return !links.empty() && links.back() == last;
    });
    return links;
  }

  TempFolder runtime_;
  std::optional<ScopedEnvironment> environment_;
  Waker waker_;
};

TEST_F(SingleInstance, DeliversEachConnectionsLineOnceAndNothingElse) {
  auto listener = start();
  ASSERT_TRUE(listener);
  connect_raw();                                // the probe of a starting instance: connects and closes
  send_raw("tirna://one\n\n");                  // two line feeds: one link
  send_raw("   \n");                            // only white space
  send_raw("tirna://bad-\xff\n");               // not UTF-8
  send_raw("tirna://no-line-feed");             // the stream's end ends the line
  send_raw("tirna://two\ntirna://ignored\n");   // only the first line counts
  ASSERT_TRUE(send_to_running_instance("tirna://last"));
  EXPECT_EQ(links_until(*listener, "tirna://last"),
            (std::vector<std::string>{"tirna://one", "tirna://no-line-feed", "tirna://two", "tirna://last"}));
  EXPECT_EQ(listener->take_link(), std::nullopt);
  EXPECT_TRUE(waker_.wait_for(4));
}

// A client of this user sending a link of a mebibyte: dropped once it went past a line's worth,
// before its line feed and long before its read time, holding none of it.
TEST_F(SingleInstance, ALinkLongerThanALinkMayBeIsDroppedWhileItIsRead) {
  auto listener = start({.read_timeout = std::chrono::hours(1)});
  ASSERT_TRUE(listener);
  auto flood = connect_raw();
  const std::string mebibyte = "tirna://" + std::string(1 << 20, 'a');
  ssize_t sent = 0;
  while (sent >= 0 && std::size_t(sent) < mebibyte.size()) {
    const ssize_t n = ::send(flood.fd, mebibyte.data() + sent, mebibyte.size() - std::size_t(sent), MSG_NOSIGNAL);
    sent = n < 0 ? -1 : sent + n;
  }
  EXPECT_EQ(sent, -1) << "the listener closed the connection while the link came";
  const std::string longest = "tirna://" + std::string(kLongestLink - 8, 'b');
  ASSERT_TRUE(send_to_running_instance(longest));
  EXPECT_EQ(links_until(*listener, longest), std::vector<std::string>{longest});
}

TEST_F(SingleInstance, ASilentClientHoldsNoOneElseAndIsDroppedAfterItsTime) {
  {
    // A read time-out far beyond the test's bound: only reading connections side by side lets the
    // second link through.
    auto listener = start({.read_timeout = std::chrono::hours(1)});
    ASSERT_TRUE(listener);
    auto silent = connect_raw();
    ASSERT_TRUE(send_to_running_instance("tirna://past-the-silent-one"));
    EXPECT_EQ(links_until(*listener, "tirna://past-the-silent-one"),
              std::vector<std::string>{"tirna://past-the-silent-one"});
  }
  auto listener = start({.read_timeout = 50ms});
  ASSERT_TRUE(listener);
  auto silent = connect_raw();
  ASSERT_EQ(::send(silent.fd, "tirna://too-slow", 16, MSG_NOSIGNAL), 16);
  pollfd polled{silent.fd, POLLIN, 0};
  ASSERT_EQ(::poll(&polled, 1, 30000), 1);  // the listener closed it
  char byte = 0;
  EXPECT_EQ(::recv(silent.fd, &byte, 1, 0), 0);
  ASSERT_TRUE(send_to_running_instance("tirna://in-time"));
  EXPECT_EQ(links_until(*listener, "tirna://in-time"), std::vector<std::string>{"tirna://in-time"});
}

// The second start of the program, run as a child process of the test: it hands its link over
// and finds the first instance answering, so it would not listen itself.
TEST_F(SingleInstance, SecondStartHandsItsLinkToTheFirst) {
  if (const char* link = std::getenv(kSecondStartRole)) {
    const std::vector<std::string> args = {"/opt/tirna/tirna", "--wait-pid", "x", link};
    const auto found = find_link_arg(args);
    ASSERT_EQ(found, link);
    EXPECT_TRUE(send_to_running_instance(*found));
    EXPECT_FALSE(InstanceListener::start());
    return;
  }
  auto first = start();
  ASSERT_TRUE(first);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string filter = "--gtest_filter=SingleInstance.SecondStartHandsItsLinkToTheFirst";
  int status = -1;
  {
    ScopedEnvironment role({{kSecondStartRole, "TIRNA://join/second-start"}});
    char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ), 0);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(links_until(*first, "TIRNA://join/second-start"), std::vector<std::string>{"TIRNA://join/second-start"});
}

TEST_F(SingleInstance, RefusesAnotherUsersConnection) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  auto listener = start();
  ASSERT_TRUE(listener);
  const auto path = instance_socket_path();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path->c_str());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Another user's process (nobody) that still gets through the folder's rights: the file-system
    // user stays root, while the kernel reports the effective user to the listener.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 0) != 0 || ::setresuid(65534, 65534, 0) != 0) {
      ::_exit(10);
    }
    ::setfsuid(0);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(11);
    // The listener may have closed the connection before the line goes out; either way it is
    // closed without an answer.
    const char line[] = "tirna://from-another-user\n";
    (void)::send(fd, line, sizeof line - 1, MSG_NOSIGNAL);
    char byte = 0;
    ::_exit(::recv(fd, &byte, 1, 0) <= 0 ? 0 : 13);  // closed (or reset) without an answer
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_TRUE(send_to_running_instance("tirna://mine"));
  EXPECT_EQ(links_until(*listener, "tirna://mine"), std::vector<std::string>{"tirna://mine"});
}

TEST_F(SingleInstance, KeepsItsSocketInAFolderOnlyItsUserMayEnter) {
  const fs::path folder = runtime_ / "tirna";
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read |
                              fs::perms::others_exec);
  {
    auto listener = start();
    ASSERT_TRUE(listener);
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(instance_socket_path()->c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0077, 0u);
  }
  // The listener is gone but its socket file stays: a new instance takes its place.
  auto next = start();
  ASSERT_TRUE(next);
  ASSERT_TRUE(send_to_running_instance("tirna://to-the-next"));
  EXPECT_EQ(links_until(*next, "tirna://to-the-next"), std::vector<std::string>{"tirna://to-the-next"});
  next.reset();

  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(start()) << "a folder of another user";
    EXPECT_FALSE(send_to_running_instance("tirna://x"));
  }
}

TEST_F(SingleInstance, NeitherListensNorHandsOverWithoutARuntimeFolder) {
  ScopedEnvironment no_runtime({{"XDG_RUNTIME_DIR", std::nullopt}});
  EXPECT_EQ(instance_socket_path(), std::nullopt);
  EXPECT_FALSE(start());
  EXPECT_FALSE(send_to_running_instance("tirna://x"));
}

}  // namespace
}  // namespace tirna::platform::desktop
