// The fetcher against a real HTTP server on 127.0.0.1. Local addresses are allowed for these,
// except where the guard itself is under test.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "tirna/common/link_preview/fetch.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/platform/async/runtime.hpp"

namespace lp = tirna::common::link_preview;
using tirna::common::message_error;
using tirna::common::Result;

namespace {

// The picture address is relative, so building the card also tests that it is resolved against the
// page's address.
constexpr const char* page_html =
    R"(<html><head><title>Local page</title><meta property="og:image" content="/pic/png">)"
    R"(<meta name="description" content="About it"></head></html>)";

// The eight signature bytes and 100 zeros, 108 bytes in all. It is no complete picture, but the
// type is recognised from the first bytes.
const std::string png_bytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\0');

// Handlers that must stall wait here until the test lets them go, so no server thread
// outlives its test.
class Gate {
 public:
  // The predicate covers a release that came before the wait, as well as spurious wake-ups.
  // `at_most` bounds the wait if no release comes.
  void wait_released(std::chrono::seconds at_most) {
    std::unique_lock lock(mutex_);
    released_cv_.wait_for(lock, at_most, [this] { return released_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    // The flag is not set back, so a handler that arrives after the release passes straight
    // through.
    released_ = true;
    released_cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
};

// Each test gets its own server, port and gate, while the async runtime is shared by the suite.
// The server runs on a thread of its own, because `fetch` and `get` block the test's thread until
// the transfer ends.
class FetchTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { runtime_ = new tirna::platform::async::Runtime(2); }
  static void TearDownTestSuite() {
    delete runtime_;
    runtime_ = nullptr;
  }

  void SetUp() override {
    // Routes are added before the server thread starts, so the handler table does not change while
    // requests are served.
    add_routes();
    // The system picks a free port, so runs side by side do not collide. Binding before the thread
    // starts means that the port is known as soon as SetUp ends.
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() does nothing before the server runs, so a quick test could otherwise leave it
    // listening for ever.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // The order matters. A handler still waiting at the gate would hold up the join until its 20
  // seconds ran out, so the gate opens first; then the server stops and its thread can end.
  void TearDown() override {
    gate_.release();
    server_.stop();
    thread_.join();
  }

  std::string local(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }

  // Local addresses are allowed by default because the test server itself is on loopback. Tests of
  // the guard pass false.
  Result<lp::Preview> fetch(const std::string& link, bool allow_local = true) {
    return runtime_->block_on(lp::fetch_preview(link, allow_local));
  }
  Result<lp::Fetched> get(const std::string& address, std::size_t limit, lp::Resource kind) {
    return runtime_->block_on(lp::get_limited(address, limit, true, kind));
  }

  // Builds the expected text from a message id, so the tests hold whatever the catalogue's wording
  // is.
  static std::string error_text(std::string_view id, const std::vector<tirna::i18n::MessageArg>& args = {}) {
    return message_error(id, args).text();
  }
  static std::string message_over_text(std::string_view id, const tirna::common::Error& inner) {
    return tirna::common::message_over(id, inner).text();
  }

  void add_routes() {
    server_.Get("/page", [](const httplib::Request&, httplib::Response& res) {
      // Upper case and a parameter show that the media type is compared without regard to case and
      // without what follows the semicolon.
      res.set_content(page_html, "TEXT/HTML; charset=utf-8");
    });
    // "/hop/3" redirects to 2, 1 and 0, which is three redirects before the page.
    server_.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      const int left = std::stoi(req.matches[1]);
      if (left == 0) {
        res.set_content(page_html, "text/html");
      } else {
        res.status = 302;
        res.set_header("Location", "/hop/" + std::to_string(left - 1));  // relative: same host and port
      }
    });
    server_.Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) {
      res.status = 301;
      res.set_header("Location", "ftp://127.0.0.1/x");
    });
    server_.Get("/to-nowhere", [](const httplib::Request&, httplib::Response& res) {
      res.status = 307;
      // The top-level name "invalid" is reserved and does not resolve, so the failure comes from
      // the name lookup.
      res.set_header("Location", "http://name.invalid/");
    });
    // A 3xx status without a Location header, so there is nowhere to go on to.
    server_.Get("/not-modified", [](const httplib::Request&, httplib::Response& res) { res.status = 304; });
    server_.Get("/bad-location", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      // The bracket of the IPv6 address is not closed, so this cannot be parsed as an address.
      res.set_header("Location", "http://[::1/");
    });
    server_.Get("/xhtml", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<title>X</title>", "application/xhtml+xml");
    });
    // A value with a byte outside printable ASCII counts as no Content-Type at all.
    server_.Get("/untyped", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Type", "text/html\x7F");
      res.body = "<title>U</title>";
    });
    server_.Get("/json", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
    server_.Get("/headers", [](const httplib::Request& req, httplib::Response& res) {
      // Sends the received headers back as the title, where the test can read them from the
      // finished card.
      res.set_content("<title>" + req.get_header_value("User-Agent") + "|" + req.get_header_value("Accept") + "</title>",
                      "text/html");
    });
    server_.Get("/big-page", [](const httplib::Request&, httplib::Response& res) {
      std::string body = "<title>Big</title>";
      // Padding up to exactly the limit makes the description begin at the first byte that must be
      // cut off.
      body.resize(lp::page_limit, ' ');
      body += R"(<meta name="description" content="beyond the limit">)";
      body.resize(3'000'000, ' ');
      res.set_content(body, "text/html");
    });
    server_.Get("/cp1251", [](const httplib::Request&, httplib::Response& res) {
      // Three Cyrillic letters in windows-1251, correctly declared as such. The bytes are not
      // valid UTF-8.
      res.set_content("<title>\xcf\xf0\xe8</title>", "text/html; charset=windows-1251");
    });
    // The rest of the path chooses the picture, so one route serves every picture case.
    server_.Get("/with-picture/(.+)", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("<title>T</title><meta property=\"og:image\" content=\"/pic/" + req.matches[1].str() + "\">",
                      "text/html");
    });
    server_.Get("/pic/png", [](const httplib::Request&, httplib::Response& res) { res.set_content(png_bytes, "image/png"); });
    server_.Get("/pic/jpeg-as-png", [](const httplib::Request&, httplib::Response& res) {
      // The bytes say JPEG while the header says PNG, so the test can see which of the two is
      // believed.
      res.set_content(std::string("\xFF\xD8\xFF\xE0", 4) + "rest", "image/png; name=x");
    });
    server_.Get("/pic/gif", [](const httplib::Request&, httplib::Response& res) { res.set_content("GIF89a....", "image/gif"); });
    server_.Get("/pic/webp", [](const httplib::Request&, httplib::Response& res) {
      // The length is given explicitly because the size field holds zero bytes, at which a plain
      // literal would end.
      res.set_content(std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp");
    });
    // One byte short of "GIF8", with a header that claims a GIF.
    server_.Get("/pic/three-bytes", [](const httplib::Request&, httplib::Response& res) { res.set_content("GIF", "image/gif"); });
    server_.Get("/pic/unknown", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("not a picture", "image/png");
    });
    server_.Get("/pic/svg", [](const httplib::Request&, httplib::Response& res) { res.set_content("<svg/>", "image/svg+xml"); });
    server_.Get(R"(/pic/sized/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      // The number is the total size of the body. It must be at least the 108 bytes of
      // `png_bytes`, or the unsigned subtraction would wrap.
      res.set_content(png_bytes + std::string(std::stoul(req.matches[1]) - png_bytes.size(), 'x'), "image/png");
    });
    // The same bodies as above, but sent in chunks and so without a Content-Length. The limit then
    // has to be enforced while reading.
    server_.Get(R"(/pic/streamed/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      const std::string body = png_bytes + std::string(std::stoul(req.matches[1]) - png_bytes.size(), 'x');
      // `body` is captured by value because the provider is called after this handler has
      // returned. It is called again with a growing offset: 153601 bytes go out as nine pieces of
      // 16384 and one of 6145.
      res.set_chunked_content_provider("image/png", [body](std::size_t offset, httplib::DataSink& sink) {
        if (offset < body.size()) {
          const std::size_t n = std::min<std::size_t>(16'384, body.size() - offset);
          sink.write(body.data() + offset, n);
        } else {
          sink.done();
        }
        return true;
      });
    });
    server_.Get("/stall-head", [this](const httplib::Request&, httplib::Response& res) {
      // No reply header is sent until the gate opens, so the client has to give up by itself. The
      // 20 seconds are just an upper bound for this thread.
      gate_.wait_released(std::chrono::seconds(20));
      res.set_content("<title>late</title>", "text/html");
    });
    server_.Get("/stall-body", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/html", [this](std::size_t offset, httplib::DataSink& sink) {
        // The first call sends the start of the body, so the client has the header and some data
        // before the stall. The second call has a non-zero offset and waits.
        if (offset == 0) {
          const std::string start = "<title>slow</title>";
          sink.write(start.data(), start.size());
        } else {
          gate_.wait_released(std::chrono::seconds(20));
          sink.done();
        }
        return true;
      });
    });
  }

  // Made once for the suite and deleted after its last test; a raw pointer keeps both moments
  // explicit.
  static inline tirna::platform::async::Runtime* runtime_ = nullptr;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  Gate gate_;
};

TEST_F(FetchTest, BuildsCardWithPicture) {
  const auto card = fetch(local("/page"));
  ASSERT_TRUE(card) << card.error().text();
  // The address keeps its port, whereas `site` below is the bare host.
  EXPECT_EQ(card->url, local("/page"));
  EXPECT_EQ(card->title, "Local page");
  EXPECT_EQ(card->description, "About it");
  EXPECT_EQ(card->site, "127.0.0.1");
  ASSERT_TRUE(card->image);
  EXPECT_EQ(card->image->mime, "image/png");
  // 108 bytes make 144 base64 characters without padding: 11 for the signature, then 133 of "A"
  // for the zeros.
  EXPECT_EQ(card->image->data, "iVBORw0KGgo" + std::string(133, 'A'));
}

TEST_F(FetchTest, SendsFixedHeaders) {
  const auto card = fetch(local("/headers"));
  ASSERT_TRUE(card) << card.error().text();
  EXPECT_EQ(card->title, std::string(lp::user_agent) + "|" + std::string(lp::accept_header));
}

TEST_F(FetchTest, FollowsThreeRedirectsAndRefusesAFourth) {
  const std::string link = local("/hop/3");
  const auto card = fetch(link);
  ASSERT_TRUE(card) << card.error().text();
  EXPECT_EQ(card->url, link);  // the link as passed, not the address reached
  // The lower-level call shows what the card hides, the address where the redirects ended.
  const auto reached = get(link, lp::page_limit, lp::Resource::page);
  ASSERT_TRUE(reached);
  EXPECT_EQ(reached->address.serialize(), local("/hop/0"));

  const auto four = fetch(local("/hop/4"));
  ASSERT_FALSE(four);
  // Three redirects are the most that are followed; the fourth has an error of its own.
  EXPECT_EQ(four.error().text(), error_text("common-fetch-get-limited-9"));
}

// A redirect target passes the same checks as the first link, so a web address cannot lead to
// another scheme. The other cases cover redirects that name no usable target, and "/missing",
// which has no route and gets a plain 404.
TEST_F(FetchTest, ChecksEveryRedirectTarget) {
  struct Case {
    const char* path;
    std::string error;
  };
  const Case cases[] = {
      {"/to-ftp", error_text("common-fetch-pinned-client-1")},
      {"/to-nowhere", error_text("common-fetch-pinned-client-4", {{"host", "name.invalid"}})},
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
  // The control byte in the header value makes it count as missing, so the message shows an empty
  // type even though the text begins with "text/html".
  EXPECT_EQ(untyped.error().text(), error_text("common-fetch-get-limited-6", {{"content_type", ""}}));

  const auto json = fetch(local("/json"));
  ASSERT_FALSE(json);
  EXPECT_EQ(json.error().text(), error_text("common-fetch-get-limited-6", {{"content_type", "application/json"}}));
}

// A page over the limit is cut and still used, unlike a picture, which is refused. The title is in
// the part that is kept; the description lies beyond it and is lost.
TEST_F(FetchTest, CutsPageAtItsLimit) {
  const auto page = get(local("/big-page"), lp::page_limit, lp::Resource::page);
  ASSERT_TRUE(page) << page.error().text();
  EXPECT_EQ(page->body.size(), lp::page_limit);

  const auto card = fetch(local("/big-page"));
  ASSERT_TRUE(card) << card.error().text();
  EXPECT_EQ(card->title, "Big");
  EXPECT_EQ(card->description, "");
}

TEST_F(FetchTest, DecodesPageAsUtf8Only) {
  const auto card = fetch(local("/cp1251"));
  ASSERT_TRUE(card) << card.error().text();
  // None of the three bytes starts a valid sequence with what follows it, so each becomes one
  // replacement character. The declared charset is ignored.
  EXPECT_EQ(card->title, "\uFFFD\uFFFD\uFFFD");
}

TEST_F(FetchTest, RefusesOversizedPicture) {
  const std::string too_large = error_text("common-fetch-get-limited-7");
  // One byte above the limit of 153600. Both the announced and the chunked body must fail with the
  // same message, and the loop below shows that exactly 153600 is accepted.
  for (const char* path : {"/pic/sized/153601", "/pic/streamed/153601"}) {
    const auto picture = get(local(path), lp::picture_limit, lp::Resource::picture);
    ASSERT_FALSE(picture) << path;
    EXPECT_EQ(picture.error().text(), too_large) << path;
  }
  for (const char* path : {"/pic/sized/153600", "/pic/streamed/153600"}) {
    const auto picture = get(local(path), lp::picture_limit, lp::Resource::picture);
    ASSERT_TRUE(picture) << path;
    EXPECT_EQ(picture->body.size(), lp::picture_limit);
  }

  const auto card = fetch(local("/with-picture/streamed/153601"));
  ASSERT_TRUE(card) << card.error().text();
  // A picture that cannot be used costs the card its image and nothing else.
  EXPECT_FALSE(card->image);
}

// The type comes from the first bytes, so a JPEG labelled as PNG is reported as JPEG. SVG, unknown
// bytes and a body too short to tell give a card without a picture, as does a picture that answers
// 404.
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
  // The cause comes from the transport and its wording is not fixed here, so the expected text is
  // rebuilt from the cause actually received. It must exist before it can be dereferenced below.
  ASSERT_NE(card.error().cause(), nullptr);
  EXPECT_EQ(card.error().text(), message_over_text("common-fetch-get-limited-2", *card.error().cause()));
}

TEST_F(FetchTest, TimesOutStalledBody) {
  const auto card = fetch(local("/stall-body"));
  ASSERT_FALSE(card);
  ASSERT_NE(card.error().cause(), nullptr);
  // A different id from the test above: here the header had arrived and the failure happened while
  // reading the body.
  EXPECT_EQ(card.error().text(), message_over_text("common-fetch-get-limited-8", *card.error().cause()));
}

TEST_F(FetchTest, GuardsInternalAddresses) {
  const std::string port = std::to_string(port_);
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

// Without a scheme the text does not parse as an address at all. The FTP link does parse and fails
// the scheme check, with the same message as a redirect to FTP.
TEST_F(FetchTest, RefusesLinksThatAreNotWebAddresses) {
  const auto bare = fetch("example.com/page");
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().text(), error_text("common-fetch-get-limited-1"));
  const auto ftp = fetch("ftp://127.0.0.1/file");
  ASSERT_FALSE(ftp);
  EXPECT_EQ(ftp.error().text(), error_text("common-fetch-pinned-client-1"));
}

}  // namespace
