// Mapping of unsuccessful replies to catalogue messages over the node's refusal.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "net_test_support.hpp"
#include "tirna/core/net/check_status.hpp"
#include "tirna/core/net/http_error.hpp"

namespace tirna::core::net_tests {
namespace {

using testing::message;
namespace http = platform::http;

// Runs check_status and the error recognisers on replies built in memory, with no node involved.
// reply makes the response and refusal_of pushes it through check_status to get the error, whereas
// refusal builds an HttpError directly for the recognisers. An error from check_status is either
// the bare refusal or a catalogue message laid over it, and the tests check that the status and
// decoded body can be reached in both forms. Message texts depend on the current language, which
// the fixture sets to English before each test.
http::Response reply(int status, std::string_view body, std::string_view content_type = "application/json") {
  http::Response r;
  r.status = status;
  r.body.assign(body.begin(), body.end());
  if (!content_type.empty()) r.headers.add("Content-Type", std::string(content_type));
  return r;
}

// Returns the error of a reply that must be refused. If the reply passes, the test is marked as
// failed and a stand-alone error comes back, so the caller never reads the error of a successful
// result.
common::Error refusal_of(int status, std::string_view body, std::string_view content_type = "application/json") {
  auto checked = check_status(reply(status, body, content_type));
  EXPECT_FALSE(checked) << status << " " << body;
  return checked ? common::Error("passed") : checked.error();
}

class NetStatus : public ::testing::Test {
 protected:
  // Expected texts are formatted in the current language, so it is fixed here instead of being
  // left to whichever test ran before.
  void SetUp() override { ASSERT_TRUE(i18n::set_language("en")); }
};

TEST_F(NetStatus, SuccessPassesWithBodyUntouched) {
  // A code in the body of a 2xx reply has no effect: the status decides first, and the body comes
  // back as it was.
  for (int status : {200, 204, 299}) {
    auto checked = check_status(reply(status, "{\"code\":\"not_owner\"}"));
    ASSERT_TRUE(checked) << status;
    EXPECT_EQ(checked->status, status);
    EXPECT_EQ(common::as_text(checked->body), "{\"code\":\"not_owner\"}");
  }
}

// One reply and the message expected for it, with args holding the values to be filled into that
// message.
struct MessageCase {
  int status;
  std::string body;
  std::optional<std::string> id;  // none: the refusal alone
  std::vector<i18n::MessageArg> args;
};

TEST_F(NetStatus, ChoosesTheFirstRuleThatHolds) {
  // Several cases match more than one rule and so pin the order: 426 wins over any code in its
  // body, slow_mode wins over the status, and a plain 429 wins over not_owner. A code such as
  // not_owner counts once the status is neither of these. Slow mode shows its seconds as given,
  // with 1 when they are missing, while the other waits are shown in minutes.
  const std::vector<MessageCase> cases = {
      {426, R"({"min_version":"0.9.0","install_url":"https://get.example/tirna"})", "core-check-status-1",
       {{"field", "0.9.0"}, {"field2", "https://get.example/tirna"}}},
      {426, "not json", "core-check-status-1", {{"field", ""}, {"field2", ""}}},
      {426, R"({"code":"not_owner","min_version":"1.0"})", "core-check-status-1", {{"field", "1.0"}, {"field2", ""}}},
      {426, R"({"code":"slow_mode"})", "core-check-status-1", {{"field", ""}, {"field2", ""}}},
      // A download address is shown only when it is https.
      {426, R"({"min_version":"1.0","install_url":"http://get.example/tirna"})", "core-check-status-1",
       {{"field", "1.0"}, {"field2", ""}}},
      {426, R"j({"min_version":"1.0","install_url":"javascript:alert(1)"})j", "core-check-status-1",
       {{"field", "1.0"}, {"field2", ""}}},
      {429, R"({"code":"slow_mode"})", "core-check-status-2", {{"unwrap_or", "1"}}},
      {400, R"({"code":"slow_mode","retry_after":7})", "core-check-status-2", {{"unwrap_or", "7"}}},
      {500, R"({"code":"slow_mode","retry_after":0})", "core-check-status-2", {{"unwrap_or", "0"}}},
      {429, R"({"code":"password_attempts","retry_after":61})", "core-check-status-3", {{"minutes", "2"}}},
      {429, "", "core-check-status-4", {{"minutes", "1"}}},
      {429, R"({"code":"not_owner","retry_after":3600})", "core-check-status-4", {{"minutes", "60"}}},
      {403, R"({"code":"not_owner"})", "core-check-status-11", {}},
      {400, R"({"code":"owns_servers"})", "core-check-status-9", {}},
      {400, R"({"code":"invite_invalid"})", "core-check-status-6", {}},
      {400, R"({"code":"too_many_servers"})", "core-check-status-12", {}},
      {403, R"({"code":"account_disabled"})", "core-check-status-13", {}},
      {409, R"({"code":"username_reserved"})", "core-check-status-8", {}},
      {400, R"({"code":"owner_cannot_leave"})", "core-check-status-10", {}},
      {403, R"({"code":"registration_closed"})", "core-check-status-7", {}},
      {403, R"({"code":"registration_invite_required"})", "core-check-status-5", {}},
      {400, R"({"code":"username_too_short"})", "common-username-message-1", {}},
      {400, R"({"code":"username_too_long"})", "common-username-message-2", {}},
      {400, R"({"code":"username_bad_char"})", "common-username-message-3", {}},
      {400, R"({"code":"username_bad_edge"})", "common-username-message-4", {}},
      {400, R"({"code":"username_double_separator"})", "common-username-message-5", {}},
      {400, R"({"code":"username_forbidden"})", "common-username-message-6", {}},
      // Codes compare with case; codes of other types and empty codes count as absent.
      {403, R"({"code":"NOT_OWNER"})", std::nullopt, {}},
      {403, R"({"code":["not_owner"]})", std::nullopt, {}},
      {400, R"({"code":""})", std::nullopt, {}},
      {400, R"({"code":"username_taken"})", std::nullopt, {}},
      {300, "", std::nullopt, {}},
      {199, "", std::nullopt, {}},
      {404, R"(["not_owner"])", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    // Names the failing row by status and body, since the checks below are shared by the whole
    // table.
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    const common::Error error = refusal_of(c.status, c.body);
    // Finds the HttpError whether it is the error itself or lies beneath a catalogue message.
    const HttpError* refusal = http_error_of(error);
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->status(), c.status);
    EXPECT_EQ(refusal->body(), c.body);
    // With an id, the message is what the user sees and the refusal stays below it. Without one,
    // the refusal stands alone, so there is no cause and the text is its own display.
    if (c.id) {
      EXPECT_EQ(error.id(), *c.id);
      EXPECT_EQ(error.text(), message(*c.id, c.args));
      EXPECT_EQ(error_text(error), message(*c.id, c.args));
      EXPECT_TRUE(is_http_status(error, static_cast<std::uint16_t>(c.status)));
    } else {
      EXPECT_EQ(error.cause(), nullptr);
      EXPECT_EQ(error.text(), refusal->display());
    }
  }
}

TEST_F(NetStatus, RoundsWaitUpToWholeMinutesAndIgnoresBadRetryAfter) {
  // Minutes round up, with 1 as the least: 60 gives 1 and 61 gives 2. Fractions, negatives,
  // strings and null count as no value and also give 1. The last row is the largest 64-bit value:
  // divided by 60 it is 307445734561825860 with 15 left over, so 307445734561825861. Adding 59
  // before dividing would overflow there.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0", "1"},     {"59", "1"}, {"60", "1"},      {"61", "2"},   {"3600", "60"},
      {"90.5", "1"},  {"-5", "1"}, {"\"120\"", "1"}, {"null", "1"}, {"18446744073709551615", "307445734561825861"},
  };
  for (const auto& [retry_after, minutes] : cases) {
    // The body has no code, so the general rule for 429 applies.
    const auto error = refusal_of(429, R"({"retry_after":)" + retry_after + "}");
    EXPECT_EQ(error.text(), message("core-check-status-4", {{"minutes", minutes}})) << retry_after;
  }
}

TEST_F(NetStatus, RefusalTextNamesStatusAndReasonAndIsFormattedWhenShown) {
  const auto error = refusal_of(404, "no such thing", "text/plain");
  EXPECT_EQ(error_text(error), message("core-http-error", {{"status", "404 Not Found"}, {"body", "no such thing"}}));
  // A status without a standard reason phrase gets a placeholder in its place.
  EXPECT_EQ(error_text(refusal_of(599, "")),
            message("core-http-error", {{"status", "599 <unknown status code>"}, {"body", ""}}));
  ASSERT_TRUE(i18n::set_language("ru"));
  // The error was made while English was set, yet it reads in Russian now, so the text must be put
  // together on display and not stored at creation.
  EXPECT_EQ(error_text(error), i18n::format_message("ru", "core-http-error", {{"status", "404 Not Found"}, {"body", "no such thing"}}));
  // The error itself keeps the message's id and is shown again in the new language.
  EXPECT_EQ(error.id(), "core-http-error");
  EXPECT_EQ(error.text(), error_text(error));
  // Puts the language back, because the setting outlives this test.
  ASSERT_TRUE(i18n::set_language("en"));
}

TEST_F(NetStatus, ErrorTextOfOtherErrors) {
  // An error with no HttpError in it shows its own text; for a layered one that is the outermost
  // message, without the cause.
  EXPECT_EQ(error_text(common::Error("plain")), "plain");
  EXPECT_EQ(error_text(common::Error::over("outer", common::Error("inner"))), "outer");
  // A detail type other than HttpError, to show that carrying some detail doesn't make an error
  // count as a refusal.
  struct Typed : common::ErrorDetail {};
  const auto typed = common::Error::over("x", common::Error("y"));
  EXPECT_EQ(error_text(common::Error::with_detail("typed", std::make_shared<Typed>())), "typed");
  EXPECT_EQ(error_text(typed), "x");
}

TEST_F(NetStatus, DecodesBodiesByCharset) {
  // "Привет" in windows-1251.
  const std::string cp1251 = "\xcf\xf0\xe8\xe2\xe5\xf2";
  // The parameter name is matched without case and its value may be quoted, as the next check
  // shows.
  EXPECT_EQ(http_error_of(refusal_of(400, cp1251, "text/plain; charset=windows-1251"))->body(), "Привет");
  EXPECT_EQ(http_error_of(refusal_of(400, cp1251, "text/plain; Charset=\"windows-1251\""))->body(), "Привет");
  // Unknown charsets and missing headers read as UTF-8; invalid bytes become U+FFFD.
  EXPECT_EQ(http_error_of(refusal_of(400, "a\xff" "b", "text/plain; charset=no-such-charset"))->body(), "a\xef\xbf\xbd" "b");
  // With an empty content type, reply adds no header at all.
  EXPECT_EQ(http_error_of(refusal_of(400, "a\xff", ""))->body(), "a\xef\xbf\xbd");
  // A byte-order mark wins over the header and is dropped.
  EXPECT_EQ(http_error_of(refusal_of(400, std::string("\xff\xfe" "o\0k\0", 6), "text/plain; charset=windows-1251"))->body(), "ok");
  // The three-byte UTF-8 mark is removed as well, so the body begins at its brace and can be
  // parsed.
  EXPECT_EQ(http_error_of(refusal_of(400, "\xef\xbb\xbf{\"code\":\"not_owner\"}"))->body(), "{\"code\":\"not_owner\"}");
  // Decoding happens before the body is read for its code.
  const std::string disabled_utf16be("\xfe\xff\0{\0\"\0c\0o\0d\0e\0\"\0:\0\"\0a\0c\0c\0o\0u\0n\0t\0_\0d\0i\0s\0a\0b\0l\0e\0d\0\"\0}", 56);
  // The length of 56 is given because the text is full of zero bytes that would otherwise end the
  // literal: 2 bytes of mark and 27 characters of 2 bytes. The rule for account_disabled can match
  // only if these were decoded first.
  EXPECT_EQ(refusal_of(403, disabled_utf16be).text(), message("core-check-status-13"));
}

// Builds a refusal without check_status, which allows pairs of status and body that it would pass
// or cover with a message, such as a 200 with an error code.
HttpError refusal(std::uint16_t status, std::string body) { return HttpError(status, std::move(body)); }

TEST_F(NetStatus, Recognisers) {
  // A stale epoch needs status 409 and the words stale_epoch somewhere in the body, even in plain
  // text or in another field. The refusal may lie under another error, but an error without one
  // doesn't count, whatever it says.
  const auto stale = refusal(409, R"({"code":"x","detail":"stale_epoch"})").to_error();
  EXPECT_TRUE(is_stale_epoch(stale));
  EXPECT_TRUE(is_stale_epoch(common::Error::over("commit failed", refusal(409, "plain stale_epoch text").to_error())));
  EXPECT_FALSE(is_stale_epoch(refusal(400, "stale_epoch").to_error()));
  EXPECT_FALSE(is_stale_epoch(common::Error("stale_epoch")));

  // These two go by the parsed code and not the status, so a 200 with device_conflict still counts
  // as a revoked device.
  EXPECT_TRUE(is_device_revoked(refusal(403, R"({"code":"device_revoked"})")));
  EXPECT_TRUE(is_device_revoked(refusal(200, R"({"code":"device_conflict"})")));
  EXPECT_TRUE(is_account_key_changed(refusal(401, R"({"code":"account_key_changed"})").to_error()));
  // A body that echoes user text holding a code must not count: only the parsed code does.
  for (const char* echo : {R"({"code":"bad_name","detail":"device_revoked"})", "device_revoked",
                           R"({"code":"bad_name","detail":"account_key_changed"})", "account_key_changed"}) {
    EXPECT_FALSE(is_device_revoked(refusal(403, echo))) << echo;
    EXPECT_FALSE(is_account_key_changed(refusal(403, echo).to_error())) << echo;
  }

  // Here both parts must match: the same code under 409 is not recognised.
  EXPECT_TRUE(is_username_taken(refusal(400, R"({"code":"username_taken"})")));
  EXPECT_FALSE(is_username_taken(refusal(409, R"({"code":"username_taken"})")));

  // This refusal is covered by the catalogue message for not_owner, and its status must still be
  // found beneath it.
  const auto over = refusal_of(403, R"({"code":"not_owner"})");
  EXPECT_TRUE(is_http_status(over, 403));
  EXPECT_FALSE(is_http_status(over, 404));
  EXPECT_FALSE(is_http_status(common::Error("403"), 403));
}

TEST_F(NetStatus, NoKeyPackagesHintReplacesTheRefusal) {
  // The hint takes the place of the whole error, so no HttpError is left in it and later status
  // checks won't match. Any other refusal passes through with its status.
  const auto hint = no_key_packages_hint(refusal(404, R"({"code":"no_key_packages"})").to_error(), "alice");
  EXPECT_EQ(hint.text(), message("core-no-key-packages-hint-1", {{"username", "alice"}}));
  EXPECT_EQ(http_error_of(hint), nullptr);
  const auto other = refusal(404, R"({"code":"not_found"})").to_error();
  EXPECT_EQ(http_error_of(no_key_packages_hint(other, "alice"))->status(), 404);
}

TEST_F(NetStatus, ClientOutdatedComparesVersions) {
  NodeInfo info;
  // The parts compare as numbers: 0.7.9 is older than the client's 0.7.16, though as text it would
  // sort after it. An equal version is not outdated, "0.8" works without a third part, and an
  // empty or unreadable minimum blocks nobody.
  for (const auto& [minimum, outdated] : std::vector<std::pair<std::string, bool>>{
           {"0.7.17", true}, {"0.8", true}, {"0.7.16", false}, {"0.7.9", false}, {"", false}, {"garbage", false}}) {
    info.min_client_version = minimum;
    EXPECT_EQ(client_outdated(info), outdated) << minimum;
  }
}

}  // namespace
}  // namespace tirna::core::net_tests
