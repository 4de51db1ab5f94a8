/*
 * Compares status_text with a table of full strings, covering both registered codes and codes
 * without a phrase.
 */
#include "tirna/platform/http/status.hpp"

#include <gtest/gtest.h>

namespace tirna::platform::http {
namespace {

TEST(StatusText, GivesTheCodeAndItsRegisteredPhrase) {
  // 299 and 599 have no registered phrase, so they pin the fallback: the number stays and a
  // placeholder follows it.
  const struct {
    std::uint16_t status;
    const char* text;
  } cases[] = {
      {100, "100 Continue"},          {200, "200 OK"},
      {404, "404 Not Found"},         {413, "413 Content Too Large"},
      {429, "429 Too Many Requests"}, {511, "511 Network Authentication Required"},
      {299, "299 <unknown status code>"}, {599, "599 <unknown status code>"},
  };
  for (const auto& c : cases) EXPECT_EQ(status_text(c.status), c.text);
}

}  // namespace
}  // namespace tirna::platform::http
