// The fetcher against a real HTTP server on loopback. Local addresses are allowed for these,
// except where the guard itself is under test.
#include <gtest/gtest.h>

#include <string>

#include "test_server.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/link_preview/fetch.hpp"
#include "tirna/platform/async/runtime.hpp"

namespace lp = tirna::link_preview;
using tirna::common::message_error;
using tirna::common::Result;
using tirna::link_preview::testing::PreviewServer;
using tirna::link_preview::testing::unresolvable_host;

namespace {

class FetchTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { runtime_ = new tirna::platform::async::Runtime(2); }
  static void TearDownTestSuite() {
    delete runtime_;
    runtime_ = nullptr;
  }

  void SetUp() override { ASSERT_TRUE(server_.listening()); }

  std::string local(std::string_view path) const { return server_.url(path); }

  Result<lp::Preview> fetch(const std::string& link, bool allow_local = true) {
    return runtime_->block_on(lp::fetch_preview(link, allow_local));
  }
  Result<lp::Fetched> get(const std::string& address, std::size_t limit, lp::Resource kind) {
    return runtime_->block_on(lp::get_limited(address, limit, true, kind));
  }

  static std::string error_text(std::string_view id, const std::vector<tirna::i18n::MessageArg>& args = {}) {
    return message_error(id, args).text();
  }
  static std::string message_over_text(std::string_view id, const tirna::common::Error& inner) {
    return tirna::common::message_over(id, inner).text();
  }

  static inline tirna::platform::async::Runtime* runtime_ = nullptr;
  PreviewServer server_;
};

TEST_F(FetchTest, BuildsCardWithPicture) {
  const auto card = fetch(local("/page"));
  ASSERT_TRUE(card) << card.error().text();
  EXPECT_EQ(card->url, local("/page"));
  EXPECT_EQ(card->title, "Local page");
  EXPECT_EQ(card->description, "About it");
  EXPECT_EQ(card->site, "127.0.0.1");
  ASSERT_TRUE(card->image);
  EXPECT_EQ(card->image->mime, "image/png");
  EXPECT_EQ(card->image->data, "iVBORw0KGgo" + std::string(133, 'A'));
}

TEST_F(FetchTest, SendsFixedHeaders) {
  const auto card = fetch(local("/headers"));
  ASSERT_TRUE(card) << card.error().text();
  EXPECT_EQ(card->title, std::string(lp::kUserAgent) + "|" + std::string(lp::kAcceptHeader));
}

TEST_F(FetchTest, FollowsThreeRedirectsAndRefusesAFourth) {
  const std::string link = local("/hop/3");
  const auto card = fetch(link);
  ASSERT_TRUE(card) << card.error().text();
  EXPECT_EQ(card->url, link);  // the link as passed, not the address reached
  const auto reached = get(link, lp::kPageLimit, lp::Resource::page);
  ASSERT_TRUE(reached);
  EXPECT_EQ(reached->address.serialize(), local("/hop/0"));

  const auto four = fetch(local("/hop/4"));
  ASSERT_FALSE(four);
  EXPECT_EQ(four.error().text(), error_text("common-fetch-get-limited-9"));
}

TEST_F(FetchTest, ChecksEveryRedirectTarget) {
  struct Case {
    const char* path;
    std::string error;
  };
  const Case cases[] = {
      {"/to-ftp", error_text("common-fetch-pinned-client-1")},
      {"/to-nowhere", error_text("common-fetch-pinned-client-4", {{"host", unresolvable_host}})},
      {"/not-modified", error_text("common-fetch-get-limited-3")},
      {"/bad-location", error_text("common-fetch-get-limited-4")},
      {"/missing", error_text("common-fetch-get-limited-5", {{"status", "404 Not Found"}})},
  };
  for (const Case& c : cases) {
    const auto card = fetch(local(c.path));
    ASSERT_FALSE(card) << c.path;
    EXPECT_EQ(card.error().text(), c.error) << c.path;
  }
}

TEST_F(FetchTest, ChecksPageMediaType) {
  const auto xhtml = fetch(local("/xhtml"));
  ASSERT_TRUE(xhtml) << xhtml.error().text();
  EXPECT_EQ(xhtml->title, "X");

  const auto untyped = fetch(local("/untyped"));
  ASSERT_FALSE(untyped);
  EXPECT_EQ(untyped.error().text(), error_text("common-fetch-get-limited-6", {{"content_type", ""}}));

  const auto json = fetch(local("/json"));
  ASSERT_FALSE(json);
  EXPECT_EQ(json.error().text(), error_text("common-fetch-get-limited-6", {{"content_type", "application/json"}}));
}

TEST_F(FetchTest, CutsPageAtItsLimit) {
  const auto page = get(local("/big-page"), lp::kPageLimit, lp::Resource::page);
  ASSERT_TRUE(page) << page.error().text();
  EXPECT_EQ(page->body.size(), lp::kPageLimit);

  const auto card = fetch(local("/big-page"));
  ASSERT_TRUE(card) << card.error().text();
  EXPECT_EQ(card->title, "Big");
  EXPECT_EQ(card->description, "");
}

TEST_F(FetchTest, DecodesPageAsUtf8Only) {
  const auto card = fetch(local("/cp1251"));
  ASSERT_TRUE(card) << card.error().text();
  EXPECT_EQ(card->title, "\uFFFD\uFFFD\uFFFD");
}

TEST_F(FetchTest, RefusesOversizedPicture) {
  const std::string too_large = error_text("common-fetch-get-limited-7");
  for (const char* path : {"/pic/sized/153601", "/pic/streamed/153601"}) {
    const auto picture = get(local(path), lp::kPictureLimit, lp::Resource::picture);
    ASSERT_FALSE(picture) << path;
    EXPECT_EQ(picture.error().text(), too_large) << path;
  }
  for (const char* path : {"/pic/sized/153600", "/pic/streamed/153600"}) {
    const auto picture = get(local(path), lp::kPictureLimit, lp::Resource::picture);
    ASSERT_TRUE(picture) << path;
    EXPECT_EQ(picture->body.size(), lp::kPictureLimit);
  }

  const auto card = fetch(local("/with-picture/streamed/153601"));
  ASSERT_TRUE(card) << card.error().text();
  EXPECT_FALSE(card->image);
}

TEST_F(FetchTest, SniffsPictureType) {
  struct Case {
    const char* picture;
    std::optional<std::string> mime;
  };
  const Case cases[] = {
      {"jpeg-as-png", "image/jpeg"}, {"gif", "image/gif"}, {"webp", "image/webp"},
      {"three-bytes", std::nullopt}, {"unknown", std::nullopt}, {"svg", std::nullopt},
      {"missing", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto card = fetch(local("/with-picture/") + c.picture);
    ASSERT_TRUE(card) << c.picture << ": " << card.error().text();
    EXPECT_EQ(card->image ? std::optional(card->image->mime) : std::nullopt, c.mime) << c.picture;
  }
}

TEST_F(FetchTest, TimesOutStalledReplyHead) {
  const auto card = fetch(local("/stall-head"));
  ASSERT_FALSE(card);
  ASSERT_NE(card.error().cause(), nullptr);
  EXPECT_EQ(card.error().text(), message_over_text("common-fetch-get-limited-2", *card.error().cause()));
}

TEST_F(FetchTest, TimesOutStalledBody) {
  const auto card = fetch(local("/stall-body"));
  ASSERT_FALSE(card);
  ASSERT_NE(card.error().cause(), nullptr);
  EXPECT_EQ(card.error().text(), message_over_text("common-fetch-get-limited-8", *card.error().cause()));
}

TEST_F(FetchTest, GuardsInternalAddresses) {
  const std::string port = std::to_string(server_.port());
  struct Case {
    std::string link;
    std::string host;
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + port + "/page", "127.0.0.1"},
      {"http://localhost:" + port + "/page", "localhost"},
      {"http://[::1]:" + port + "/page", "[::1]"},
      {"http://[::ffff:127.0.0.1]:" + port + "/page", "[::ffff:7f00:1]"},
  };
  for (const Case& c : cases) {
    const auto refused = fetch(c.link, false);
    ASSERT_FALSE(refused) << c.link;
    EXPECT_EQ(refused.error().text(), error_text("common-fetch-pinned-client-6", {{"host", c.host}})) << c.link;
  }
  // The same host name is fetched once local addresses are allowed.
  const auto allowed = fetch("HTTP://localhost:" + port + "/page", true);
  ASSERT_TRUE(allowed) << allowed.error().text();
  EXPECT_EQ(allowed->site, "localhost");
}

TEST_F(FetchTest, FetchesLinksWhoseHostIsAnIpv6Address) {
  PreviewServer v6("::1");
  if (!v6.listening()) GTEST_SKIP() << "this machine has no IPv6 loopback";
  const auto card = fetch(v6.url("/page"));
  ASSERT_TRUE(card) << card.error().text();
  EXPECT_EQ(card->title, "Local page");
  EXPECT_TRUE(card->image);  // its picture lives at the same IPv6 address
  // An IPv4 address written in IPv6 form reaches the IPv4 server.
  const auto mapped = fetch("http://[::ffff:127.0.0.1]:" + std::to_string(server_.port()) + "/page");
  ASSERT_TRUE(mapped) << mapped.error().text();
  EXPECT_EQ(mapped->title, "Local page");
}

TEST_F(FetchTest, RefusesLinksThatAreNotWebAddresses) {
  const auto bare = fetch("example.com/page");
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().text(), error_text("common-fetch-get-limited-1"));
  const auto ftp = fetch("ftp://127.0.0.1/file");
  ASSERT_FALSE(ftp);
  EXPECT_EQ(ftp.error().text(), error_text("common-fetch-pinned-client-1"));
}

TEST(PreviewServerTest, ServerDroppedAtOnceStillStops) {
  for (int i = 0; i < 1000; ++i) {
    PreviewServer server;
    ASSERT_TRUE(server.listening());
  }
}

}  // namespace
