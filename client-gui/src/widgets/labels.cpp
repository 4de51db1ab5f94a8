/*
 * Turns ids, counts, times and log entries into short texts for the screen, and an id into an
 * avatar colour. Fixed wording comes from the catalogue through text_of, or through with_arg when
 * a value goes into the sentence. Input that is not recognised is passed on rather than refused:
 * an unknown action or an unreadable time appears as it came. The slow-mode label is looked up in
 * the same list that offers the choices, so the two agree.
 */
#include "widgets/labels.hpp"

#include <cstdio>
#include <cstdlib>

#include "dates/chat_style.hpp"
#include "dates/rfc3339.hpp"
#include "tirna/common/unicode_text.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::gui {
namespace {

using namespace std::chrono;

std::string text_of(std::string_view id) { return std::string(i18n::tr(id)); }

std::string with_arg(std::string_view id, std::string name, std::string value) {
  return i18n::format_message(i18n::current_language(), id, {{std::move(name), std::move(value)}});
}

std::string one_decimal(double value) {
  // Ample for the callers here: the largest 64-bit size in units of 1024 * 1024 has 14 digits
  // before the point.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", value);
  return buf;
}

}  // namespace

std::string mod_log_line(const core::ModLogEntry& entry) {
  static constexpr std::pair<std::string_view, std::string_view> kActions[] = {
      {"kick", "gui-app-mod-log-line-1"},         {"ban", "gui-app-mod-log-line-2"},
      {"unban", "gui-app-mod-log-line-3"},        {"role_change", "gui-app-mod-log-line-4"},
      {"delete_message", "gui-app-mod-log-line-5"}, {"report_dismissed", "gui-app-mod-log-line-6"}};
  // An action missing from the table keeps its raw name, so the line still says what happened.
  std::string action = entry.action;
  for (const auto& [known, id] : kActions) {
    if (entry.action == known) action = text_of(id);
  }
  std::string line = entry.actor_username + " " + action;
  if (entry.target_username) line += " " + *entry.target_username;
  if (entry.detail) {
    // A role change reads on as part of the sentence, while other details, such as a ban's, stand
    // in brackets.
    line += entry.action == "role_change" ? " " + *entry.detail : " (" + *entry.detail + ")";
  }
  return line;
}

std::array<std::pair<std::optional<std::uint64_t>, std::string>, 4> ban_duration_choices() {
  return {{{3600, text_of("gui-ban-1h")},
           {86400, text_of("gui-ban-1d")},
           {604800, text_of("gui-ban-7d")},
           {std::nullopt, text_of("gui-ban-forever")}}};
}

std::array<std::pair<std::uint32_t, std::string>, 7> slow_mode_choices() {
  return {{{0, text_of("gui-slow-mode-0")},
           {10, text_of("gui-slow-mode-10")},
           {30, text_of("gui-slow-mode-30")},
           {60, text_of("gui-slow-mode-60")},
           {300, text_of("gui-slow-mode-300")},
           {900, text_of("gui-slow-mode-900")},
           {3600, text_of("gui-slow-mode-3600")}}};
}

std::string slow_mode_label(std::uint32_t seconds) {
  for (auto& [value, label] : slow_mode_choices()) {
    // Moving the label out is fine because the array is a temporary made for this call.
    if (value == seconds) return std::move(label);
  }
  return with_arg("gui-app-slow-mode-label-1", "seconds", std::to_string(seconds));
}

std::string short_local_time(std::string_view text, const platform::ui::Clock& clock) {
  const auto parsed = parse_rfc3339(text);
  if (!parsed) return std::string(text);
  const sys_seconds instant = floor<seconds>(*parsed);
  // The offset is asked for the instant itself, not for the present, since a zone's offset can
  // change over the year.
  const sys_seconds local = instant + clock.utc_offset(system_clock::time_point(instant));
  const year_month_day date{floor<days>(local)};
  // Taking the floor to days leaves 0 to under 24 hours, even before 1970. With an offset of two
  // hours, 23:30 UTC on 31 January becomes "01.02 01:30".
  const hh_mm_ss hms{local - floor<days>(local)};
  return two_digits(unsigned(date.day())) + "." + two_digits(unsigned(date.month())) + " " +
         two_digits(unsigned(hms.hours().count())) + ":" + two_digits(unsigned(hms.minutes().count()));
}

std::string format_file_size(std::uint64_t bytes) {
  if (bytes < 1024) return with_arg("gui-app-format-file-size-1", "bytes", std::to_string(bytes));
  if (bytes < 1024 * 1024) {
    // 1536 bytes give 1.5 here; exactly 1024 * 1024 bytes go on to the next unit as 1.0. There is
    // no larger unit, so the last number keeps growing.
    return with_arg("gui-app-format-file-size-2", "bytes", one_decimal(double(bytes) / 1024.0));
  }
  return with_arg("gui-app-format-file-size-3", "bytes", one_decimal(double(bytes) / 1024.0 / 1024.0));
}

// Eight rows match the mask in avatar_colour_index, which gives 0 to 7. Moving a row changes the
// colour that existing ids get.
const std::array<AvatarColours, 8> AVATAR_COLOURS = {{
    {platform::ui::rgb(0x24403C), platform::ui::rgb(0xC4E3DD)},
    {platform::ui::rgb(0x2F3F2A), platform::ui::rgb(0xD3E3C8)},
    {platform::ui::rgb(0x263A4D), platform::ui::rgb(0xC9DCEF)},
    {platform::ui::rgb(0x3A3249), platform::ui::rgb(0xDDD2EE)},
    {platform::ui::rgb(0x46303A), platform::ui::rgb(0xEFD3DD)},
    {platform::ui::rgb(0x43392A), platform::ui::rgb(0xEDDCC0)},
    {platform::ui::rgb(0x333A42), platform::ui::rgb(0xD6DDE5)},
    {platform::ui::rgb(0x45332C), platform::ui::rgb(0xEED7CC)},
}};

std::size_t avatar_colour_index(const common::Uuid& id) {
  // The hash other clients compute over the id's text: h = h * 31 + unit, wrapping at 32 bits.
  std::uint32_t h = 0;
  // The cast keeps the sum the same whether or not char is signed, and unsigned arithmetic makes
  // the wrap well defined.
  for (const char c : id.to_string()) h = h * 31u + static_cast<unsigned char>(c);
  // The sign matters for the result: h = 0xFFFFFFFD is -3 when signed, so the index is 3, while
  // its own low three bits would give 5.
  const auto signed_h = static_cast<std::int32_t>(h);
  // |INT_MIN| stays INT_MIN, whose low three bits are 0.
  const std::uint32_t magnitude = signed_h < 0 ? 0u - h : h;
  return magnitude & 7u;
}

platform::ui::Color avatar_color(const common::Uuid& id) { return AVATAR_COLOURS[avatar_colour_index(id)].fill; }

// Walks the name by code points and takes one at each step from white space into a word. "anna
// maria bell" gives "AM", as the loop stops at the second word.
std::string avatar_initials(std::string_view name) {
  std::string first_letters;
  int words = 0;
  std::size_t pos = 0;
  bool in_word = false;
  while (pos < name.size() && words < 2) {
    const std::size_t at = pos;
    const UChar32 c = common::next_code_point(name, pos);
    if (common::is_white_space(c)) {
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      ++words;
      // next_code_point has moved pos past the character, so at to pos covers all its bytes and a
      // letter of several bytes stays whole.
      first_letters.append(name.substr(at, pos - at));
    }
  }
  if (first_letters.empty()) return "?";
  return common::unicode_upper(first_letters);
}

std::uint64_t unread_count(const std::unordered_set<common::Uuid>& muted_conversations,
                           const std::unordered_map<common::Uuid, std::uint64_t>& unread_counts,
                           const common::Uuid& conversation) {
  if (muted_conversations.contains(conversation)) return 0;
  const auto it = unread_counts.find(conversation);
  return it == unread_counts.end() ? 0 : it->second;
}

bool video_test_pattern_enabled() {
  const char* value = std::getenv("TIRNA_VIDEO_TEST_PATTERN");
  // getenv gives null for an unset variable, and a string_view must not be built from null, so
  // that test comes first.
  return value && std::string_view(value) == "1";
}

}  // namespace tirna::gui
