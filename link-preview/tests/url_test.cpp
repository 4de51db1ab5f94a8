#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tirna/link_preview/url.hpp"

namespace lp = tirna::link_preview;

namespace {

struct UrlCase {
  const char* input;
  const char* base;  // nullptr: parsed as an absolute address
  std::optional<std::string> expected;
};

std::optional<std::string> parse_text(const UrlCase& c) {
  std::optional<lp::Url> url;
  if (c.base == nullptr) {
    url = lp::parse_url(c.input);
  } else {
    const auto base = lp::parse_url(c.base);
    if (!base) return "(base did not parse)";
    url = lp::parse_url(c.input, *base);
  }
  if (!url) return std::nullopt;
  return url->serialize();
}

TEST(ParseUrl, AbsoluteAddresses) {
  const UrlCase cases[] = {
      {"HTTPS://Example.COM", nullptr, "https://example.com/"},
      {"  http://example.com/a b\t\n  ", nullptr, "http://example.com/a%20b"},
      {"http://example.com:80/", nullptr, "http://example.com/"},
      {"https://example.com:0443/", nullptr, "https://example.com/"},
      {"https://example.com:8443", nullptr, "https://example.com:8443/"},
      {"http://example.com:65536/", nullptr, std::nullopt},
      {"http://example.com:12a/", nullptr, std::nullopt},
      {"http://user:pa:ss@example.com/", nullptr, "http://user:pa%3Ass@example.com/"},
      {"http://@example.com/", nullptr, "http://example.com/"},
      {"http://user@/", nullptr, std::nullopt},
      {"http:///", nullptr, std::nullopt},
      {"http://exa mple.com/", nullptr, std::nullopt},
      {"http://ex%41mple.com/", nullptr, "http://example.com/"},
      {"http://b\u00FCcher.example/", nullptr, "http://xn--bcher-kva.example/"},
      {"http://\u0416\u0416.\u0440\u0444/", nullptr, "http://xn--f1aa.xn--p1ai/"},
      {"http://xn--a.example/", nullptr, std::nullopt},  // not valid punycode
      {"http://-lead.example/", nullptr, "http://-lead.example/"},
      {"http://0x7f.1/", nullptr, "http://127.0.0.1/"},
      {"http://2130706433/", nullptr, "http://127.0.0.1/"},
      {"http://0177.0.0.01/", nullptr, "http://127.0.0.1/"},
      {"http://1.2.3.4.5/", nullptr, std::nullopt},
      {"http://256.1.1.1/", nullptr, std::nullopt},
      {"http://example.1/", nullptr, std::nullopt},  // ends in a number but is no address
      {"http://[::1]:8080/", nullptr, "http://[::1]:8080/"},
      {"http://[0:0:0:0:0:FFFF:10.0.0.1]/", nullptr, "http://[::ffff:a00:1]/"},
      {"http://[2001:db8:0:0:1:0:0:1]/", nullptr, "http://[2001:db8::1:0:0:1]/"},
      {"http://[1::2::3]/", nullptr, std::nullopt},
      {"http://[::1/", nullptr, std::nullopt},
      {"https://a.example/x/../../y/./z?q=a b'#f g", nullptr, "https://a.example/y/z?q=a%20b%27#f%20g"},
      {"https://a.example/%2e%2E/a/.%2e/b", nullptr, "https://a.example/b"},
      {"https://a.example/^{`}|", nullptr, "https://a.example/%5E%7B%60%7D|"},
      {"http:\\\\a.example\\p\\q", nullptr, "http://a.example/p/q"},
      {"ftp://files.example:21/x", nullptr, "ftp://files.example/x"},
      {"mailto:someone@example.com", nullptr, "mailto:someone@example.com"},
      {"data:image/png;base64,AAAA", nullptr, "data:image/png;base64,AAAA"},
      {"git://host.example/a/../b", nullptr, "git://host.example/b"},
      {"git://ho st/", nullptr, std::nullopt},
      {"file:///etc/passwd", nullptr, "file:///etc/passwd"},
      {"example.com/path", nullptr, std::nullopt},
      {"/relative", nullptr, std::nullopt},
      {"", nullptr, std::nullopt},
  };
  for (const UrlCase& c : cases) EXPECT_EQ(parse_text(c), c.expected) << c.input;
}

TEST(ParseUrl, RelativeToBase) {
  constexpr const char* base = "https://site.example:8443/x/y?q#f";
  const UrlCase cases[] = {
      {"/img/a.png", base, "https://site.example:8443/img/a.png"},
      {"a.png", base, "https://site.example:8443/x/a.png"},
      {"../../../a.png", base, "https://site.example:8443/a.png"},
      {"//cdn.example/a.png", base, "https://cdn.example/a.png"},
      {"?other", base, "https://site.example:8443/x/y?other"},
      {"#frag", base, "https://site.example:8443/x/y?q#frag"},
      {"", base, "https://site.example:8443/x/y?q"},
      {"https:other", base, "https://site.example:8443/x/other"},  // same special scheme: relative
      {"http:other", base, "http://other/"},
      {"\\\\cdn.example\\b", base, "https://cdn.example/b"},
      {"ftp://x.example/", base, "ftp://x.example/"},
      {"//", base, std::nullopt},
      {"a", "mailto:x", std::nullopt},  // an opaque base takes only a fragment
      {"#top", "mailto:x", "mailto:x#top"},
  };
  for (const UrlCase& c : cases) EXPECT_EQ(parse_text(c), c.expected) << c.input;
}

TEST(ParseUrl, PartsOfAnAddress) {
  const auto url = lp::parse_url("https://[::1]/p");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->host, "[::1]");
  EXPECT_FALSE(url->port);
  EXPECT_EQ(url->port_or_default(), 443);

  const auto plain = lp::parse_url("http://h.example:8080");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->port_or_default(), 8080);
}

}  // namespace
