/*
 * Works out, without drawing, which messages the list shows and how each row looks. shown_count
 * and window_first choose the newest stretch, and plan_rows walks it, comparing each message with
 * its neighbours to place date chips and mark where a sender's group opens and closes. The state
 * is only read.
 */
#include "chat/message_plan.hpp"

#include <algorithm>

#include "dates/chat_style.hpp"
#include "tirna/platform/ui/clock.hpp"
#include "widgets/labels.hpp"

namespace tirna::gui {
namespace {

namespace ui = platform::ui;
using Date = std::chrono::year_month_day;

// Nothing is returned for a message without a recorded time. The offset is the one in force at
// that time.
std::optional<Date> local_date(const UiState& state, const Uuid& conversation, std::int64_t message_id,
                               const ui::Clock& clock) {
  const auto times = state.message_times.find(conversation);
  if (times == state.message_times.end()) return std::nullopt;
  const auto time = times->second.find(message_id);
  if (time == times->second.end()) return std::nullopt;
  return LocalTimestamp{time->second, clock.utc_offset(time->second)}.local_date();
}

// Own messages need no sender on record, so they group together regardless.
std::optional<Uuid> sender_of(const UiState& state, const Uuid& conversation, const backend::DisplayEntry& entry) {
  if (entry.own) return state.user_id;
  const auto senders = state.message_senders.find(conversation);
  if (senders == state.message_senders.end()) return std::nullopt;
  const auto sender = senders->second.find(entry.message_id);
  if (sender == senders->second.end()) return std::nullopt;
  return sender->second;
}

}  // namespace

std::uint64_t shown_count(std::optional<std::uint64_t> stored, std::size_t total, std::optional<std::size_t> jump_index) {
  std::uint64_t shown = stored.value_or(kShownMessages);
  // `total - *jump_index` reaches from the target to the end, and 20 more rows give it context
  // above: 500 messages and index 300 ask for 220, so the window starts at 280.
  if (jump_index) shown = std::max<std::uint64_t>(shown, total - *jump_index + 20);
  return shown;
}

// The comparison comes first because the unsigned subtraction would wrap if more were asked for
// than exist.
std::size_t window_first(std::size_t total, std::uint64_t shown) { return shown < total ? total - shown : 0; }

std::vector<RowPlan> plan_rows(const UiState& state, const Uuid& conversation, std::size_t first,
                               const ui::Clock& clock) {
  const Date today = LocalTimestamp{clock.wall_now(), clock.utc_offset(clock.wall_now())}.local_date();
  std::vector<RowPlan> plans;
  const auto found = state.messages.find(conversation);
  if (found == state.messages.end()) return plans;
  const auto& entries = found->second;
  plans.reserve(entries.size() - std::min(first, entries.size()));
  std::optional<Date> current_day;
  for (std::size_t p = first; p < entries.size(); ++p) {
    RowPlan plan;
    plan.index = p;
    const std::optional<Date> day = local_date(state, conversation, entries[p].message_id, clock);
    // An untimed message gets no chip and leaves the current day alone, so two messages of one day
    // with an untimed one between them share a chip. The window's first timed message gets one.
    if (day && day != current_day) {
      plan.chip = date_chip(*day, today);
      current_day = day;
    }
    plan.sender = sender_of(state, conversation, entries[p]);
    if (plan.chip || p == 0) {
      plan.opens_group = true;
    } else {
      // The neighbour may lie before the window. Two unknown senders in a row count as one group.
      const std::optional<Uuid> before = sender_of(state, conversation, entries[p - 1]);
      plan.opens_group = before ? plan.sender != before : plan.sender.has_value();
    }
    plan.closes_group = true;
    if (p + 1 < entries.size()) {
      const std::optional<Uuid> after = sender_of(state, conversation, entries[p + 1]);
      const std::optional<Date> next_day = local_date(state, conversation, entries[p + 1].message_id, clock);
      // Equal optionals: the same sender or both unknown, the same day or both untimed.
      plan.closes_group = !(after == plan.sender && next_day == day);
    }
    plans.push_back(std::move(plan));
  }
  return plans;
}

ui::Corners bubble_corners(bool own, bool opens_group, bool closes_group) {
  // Own bubbles vary their second and fourth corners, others their first and third. A lone message
  // both opens and closes its group and gets 14 and 3 there; one in the middle gets 5 and 5.
  const float t = closes_group ? 3 : 5;
  if (own) return {14, opens_group ? 14.0f : 5.0f, 14, t};
  return {opens_group ? 14.0f : 5.0f, 14, t, 14};
}

const std::array<ui::Color, 8> SENDER_NAME_COLOURS = {ui::rgb(0xE57373), ui::rgb(0x81C784), ui::rgb(0x64B5F6),
                                                      ui::rgb(0xFFB74D), ui::rgb(0xBA68C8), ui::rgb(0x4DD0E1),
                                                      ui::rgb(0xF06292), ui::rgb(0xAED581)};

// The index comes from the id alone and is not checked here, so it must stay below the table's 8
// entries.
ui::Color sender_name_colour(const Uuid& sender) { return SENDER_NAME_COLOURS[avatar_colour_index(sender)]; }

// Takes 70 percent of the row within fixed bounds: 600 gives 420, 1000 gives 560 and 150 gives
// 120.
float bubble_width(float available) { return std::clamp(0.7f * available, 120.0f, 560.0f); }

}  // namespace tirna::gui
