#pragma once
// What the message list decides before drawing: the window of newest messages, where date chips
// go, which messages open and close a group of one sender, the bubbles' corners and the colours
// of sender names.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "state/ui_state.hpp"
#include "tirna/platform/ui/clock.hpp"
#include "tirna/platform/ui/color.hpp"
#include "tirna/platform/ui/geometry.hpp"

namespace tirna::gui {

inline constexpr std::uint64_t kShownMessages = 200;

// How many newest messages are drawn: the stored count (200 when none), widened so that a jump
// target at `jump_index` of `total` lies inside with 20 to spare: max(N, total - i + 20).
std::uint64_t shown_count(std::optional<std::uint64_t> stored, std::size_t total, std::optional<std::size_t> jump_index);
// The first position drawn.
std::size_t window_first(std::size_t total, std::uint64_t shown);

struct RowPlan {
  std::size_t index = 0;  // position in the conversation's list
  std::optional<std::string> chip;
  bool opens_group = false;
  bool closes_group = false;
  std::optional<Uuid> sender;  // the user's own id for own messages (by their flag)
};

// One plan per drawn entry, from `first` to the end, in the local days of `clock`. The first
// timed entry always gets a chip; an entry without a time neither gets one nor changes the day.
std::vector<RowPlan> plan_rows(const UiState& state, const Uuid& conversation, std::size_t first,
                               const platform::ui::Clock& clock);

// North-west, north-east, south-west, south-east: 14 round, 5 where a group continues, 3 at its end.
platform::ui::Corners bubble_corners(bool own, bool opens_group, bool closes_group);

extern const std::array<platform::ui::Color, 8> SENDER_NAME_COLOURS;
platform::ui::Color sender_name_colour(const Uuid& sender);

// clamp(0.7 × available, 120, 560).
float bubble_width(float available);

}  // namespace tirna::gui
