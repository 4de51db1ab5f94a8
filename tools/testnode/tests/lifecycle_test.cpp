// Starting and stopping: in-process, over and over, and as the tirna-testnode program, which
// also ends with the process that started it.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "node_test_support.hpp"

namespace tirna::testnode {
namespace {

using namespace testing;

TEST(TestNodeLifecycle, ServesAtOnceAndStopsAThousandTimesOver) {
  platform::async::Runtime runtime(1);
  auto client = platform::http::Client::create(direct());
  ASSERT_TRUE(client);
  for (int i = 0; i < 1000; ++i) {
    TestNode node;
    // Every tenth node answers a request first; the others are dropped right away.
    if (i % 10 == 0) {
      auto info = runtime.block_on(client->send({.url = node.address() + "/v1/info"}));
      ASSERT_TRUE(info) << info.error().text();
      ASSERT_EQ(info->status, 200);
    }
  }
}

TEST(TestNodeLifecycle, StopsWhileClientsHoldConnectionsAndSockets) {
  auto node = std::make_unique<TestNode>();
  const auto port = node->port();
  EventListener events(port, "not-a-token");
  ASSERT_TRUE(events.open());
  // A request that the node is still answering slowly when it stops.
  node->set_reply("/v1/slow", {.head_delay = 60s});
  std::thread slow([port] {
    platform::async::Runtime runtime(1);
    auto client = platform::http::Client::create(direct());
    (void)runtime.block_on(client->send({.url = "http://127.0.0.1:" + std::to_string(port) + "/v1/slow"}));
  });
  ASSERT_TRUE(node->wait_for_sockets(1, 5s));
  while (!node->last_request("/v1/slow")) std::this_thread::sleep_for(5ms);
  node.reset();  // must not wait for the 60 s
  slow.join();
  EXPECT_FALSE(events.next(100ms));
}

// The first line the program printed on `from`, without its line end.
std::string address_line(int from) {
  std::string line;
  char c = 0;
  while (::read(from, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// In the child: runs the program with its output on `out`, ended with its parent.
[[noreturn]] void exec_node(int out[2]) {
  ::dup2(out[1], STDOUT_FILENO);
  ::close(out[0]);
  ::close(out[1]);
  ::execl(TIRNA_TESTNODE_PROGRAM, TIRNA_TESTNODE_PROGRAM, "--exit-with-parent", static_cast<char*>(nullptr));
  ::_exit(127);
}

// The program prints its address, answers, and ends with status 0 on each stop signal.
class TestNodeProgram : public ::testing::TestWithParam<int> {};

TEST_P(TestNodeProgram, AnswersInfoAndStopsCleanlyOnTheSignal) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) exec_node(out);
  ::close(out[1]);
  std::FILE* lines = ::fdopen(out[0], "r");
  char line[256] = {};
  ASSERT_NE(std::fgets(line, sizeof line, lines), nullptr);
  std::string address(line);
  address.erase(address.find_last_not_of('\n') + 1);
  ASSERT_TRUE(address.starts_with("http://127.0.0.1:")) << address;

  platform::async::Runtime runtime(1);
  auto client = platform::http::Client::create(direct());
  auto info = runtime.block_on(client->send({.url = address + "/v1/info"}));
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_EQ(info->status, 200);
  EXPECT_EQ(json::parse(info->body)["server_name"], "testnode");

  ASSERT_EQ(::kill(child, GetParam()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::fclose(lines);
  // Nothing listens there any more.
  EXPECT_FALSE(runtime.block_on(client->send({.url = address + "/v1/info"})));
}

INSTANTIATE_TEST_SUITE_P(Signals, TestNodeProgram, ::testing::Values(SIGINT, SIGTERM));

// Started by a process that is then killed, the program ends too: its end closes the output pipe
// it alone still holds.
TEST(TestNodeProgramParent, EndsWhenItsParentIsKilled) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    const pid_t node = ::fork();
    if (node == 0) exec_node(out);
    ::close(out[0]);
    ::close(out[1]);
    for (;;) ::pause();
  }
  ::close(out[1]);
  const std::string address = address_line(out[0]);
  ASSERT_TRUE(address.starts_with("http://127.0.0.1:")) << address;

  ASSERT_EQ(::kill(parent, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(parent, &status, 0), parent);
  pollfd closed{.fd = out[0], .events = POLLIN, .revents = 0};
  ASSERT_EQ(::poll(&closed, 1, 60'000), 1) << "the node still runs";
  char rest = 0;
  EXPECT_EQ(::read(out[0], &rest, 1), 0);
  ::close(out[0]);

  platform::async::Runtime runtime(1);
  auto client = platform::http::Client::create(direct());
  EXPECT_FALSE(runtime.block_on(client->send({.url = address + "/v1/info"})));
}

}  // namespace
}  // namespace tirna::testnode
