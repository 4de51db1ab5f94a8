/*
 * Encrypts a payload for a conversation's group, posts it to the node and records it in the local
 * history. send_message keeps the MLS lock for its whole length, so encryption, saving the group
 * state, posting and noting the new message id form one sequence that other holders of the lock
 * cannot interleave with. The time stored with the message is formatted by the calendar arithmetic
 * here, in UTC.
 */
#include "tirna/core/session/sending.hpp"

#include <cstdio>

#include "payload_text.hpp"
#include "tirna/common/mention.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/requests/messages.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/lost_answer.hpp"
#include "tirna/core/store/history.hpp"
#include "tirna/core/store/kv_view.hpp"
#include "tirna/crypto/mls/messages.hpp"
#include "tirna/crypto/signaling.hpp"

namespace tirna::core {
namespace {

using common::Result;
using platform::async::Task;

// The second flag requires the first. Mentions are looked for in written_text alone, so one inside
// a quote does not count.
MessagePostFlags post_flags(std::string_view payload) {
  const bool push = crypto::is_chat_message(payload);
  return {push, push && common::mentions_everyone(session_detail::written_text(payload))};
}

// Days since 1970-01-01 as a proleptic Gregorian date (civil-from-days).
struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};
// Day 0 becomes 719468, which is era 4 with day_of_era 135080, year_of_era 369 and day_of_year
// 306; that gives shifted month 10, day 1, and so 1970-01-01. Input must not be below -719468,
// because the era division truncates towards zero.
CivilDate civil_from_days(std::int64_t days) {
  // Moves the origin to 0000-03-01. With years starting in March, the leap day falls at the end of
  // a year and does not shift the other months.
  days += 719468;
  const std::int64_t era = days / 146097;
  const std::int64_t day_of_era = days - era * 146097;
  // Takes out the leap days before dividing by 365. On an era's last day, 146096, this is 145999 /
  // 365 = 399; without the final term it would be 400, a year too far.
  const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  const auto day = static_cast<unsigned>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  // January and February end the March-based year, so they belong to the next calendar year.
  return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// The payload as an application message of the conversation's group.
Result<common::Bytes> encrypt_for(crypto::mls::MlsClient& mls, const common::Uuid& conversation_id,
                                  std::string_view payload) {
  TIRNA_TRY(auto group, crypto::mls::load_group(mls, conversation_id.octets()));
  return crypto::mls::encrypt_message(mls, group, common::as_bytes(payload));
}

}  // namespace

std::string utc_string(std::chrono::system_clock::time_point time) {
  // Times before 1970 are clamped to 1970-01-01T00:00:00Z and fractions of a second are dropped.
  // For example, 90061 seconds is day 1 with 3661 left over, giving 1970-01-02T01:01:01Z.
  const std::int64_t seconds =
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count());
  const CivilDate date = civil_from_days(seconds / 86400);
  const std::int64_t of_day = seconds % 86400;
  char text[48];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<long long>(date.year),
                date.month, date.day, static_cast<long long>(of_day / 3600), static_cast<long long>(of_day / 60 % 60),
                static_cast<long long>(of_day % 60));
  return text;
}

std::string now_utc_string() { return utc_string(std::chrono::system_clock::now()); }

Task<Result<std::int64_t>> send_message(Session& session, const common::Uuid& conversation_id,
                                        std::string_view payload) {
  TIRNA_CO_TRY(auto held, co_await session.lock_mls());
  crypto::mls::MlsClient& mls = session.mls(held);

  TIRNA_CO_TRY(auto ciphertext, encrypt_for(mls, conversation_id, payload));
  StoreKvView kv(session.store());
  // Encrypting advances the group's key state, so the new state must be stored before the
  // ciphertext leaves. Posting first could, after a crash, bring back the old state and use the
  // same message key again.
  TIRNA_CO_CHECK(co_await crypto::mls::save_storage(mls, kv));

  const MessagePostFlags flags = post_flags(payload);
  // Read before posting, so the search after a lost answer starts from a point that precedes this
  // message.
  TIRNA_CO_TRY(const std::int64_t since, co_await session.store().last_seen_message_id(conversation_id.to_string()));
  auto posted = co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
    return post_message(api, token, conversation_id, ciphertext, flags);
  });
  if (!posted && answer_may_be_lost(posted.error())) {
    // Delivered all the same when the node holds the very ciphertext; a user's resend of a
    // message reported as failed must not make a second copy.
    auto found = co_await find_posted(session, conversation_id, since, ciphertext);
    // If the search itself fails or finds nothing, the original posting error stands and is
    // returned below.
    if (found && *found) posted = **found;
  }
  if (!posted) co_return std::unexpected(std::move(posted).error());
  // Noted before the MLS mutex is let go, which a fetch of the message waits for.
  session.own_posts().note(conversation_id, *posted);

  // Named, not temporaries of the await expression, which this compiler may destroy twice.
  const DecryptedMessage sent{session.user_id(), *posted, std::string(payload)};
  std::string sent_at = now_utc_string();
  co_await save_history_message(session.store(), conversation_id, sent, std::move(sent_at));
  co_return *posted;
}

}  // namespace tirna::core
