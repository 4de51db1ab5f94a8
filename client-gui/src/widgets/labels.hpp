#pragma once
// Texts several screens share: moderation-log lines, ban durations, slow-mode settings, local
// times, file sizes, and the colour and letters of letter avatars. Catalogue texts are fetched in
// the current language at each call.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "tirna/common/uuid.hpp"
#include "tirna/core/wire/moderation.hpp"
#include "tirna/platform/ui/clock.hpp"
#include "tirna/platform/ui/color.hpp"

namespace tirna::gui {

std::string mod_log_line(const core::ModLogEntry& entry);

// (seconds, label); no seconds: forever.
std::array<std::pair<std::optional<std::uint64_t>, std::string>, 4> ban_duration_choices();
std::array<std::pair<std::uint32_t, std::string>, 7> slow_mode_choices();
// A listed setting's own label, else "once per N s".
std::string slow_mode_label(std::uint32_t seconds);

// An RFC 3339 date and time as "dd.mm HH:MM" in the local zone of `clock`; any other text unchanged.
std::string short_local_time(std::string_view text, const platform::ui::Clock& clock);

// "N B", "N.N KB" or "N.N MB" (1024-based, one decimal, never grouped).
std::string format_file_size(std::uint64_t bytes);

// The colour pairs of letter avatars; avatar_color gives the first of the pair its id hashes to.
struct AvatarColours {
  platform::ui::Color fill;
  platform::ui::Color text;
};
extern const std::array<AvatarColours, 8> AVATAR_COLOURS;
std::size_t avatar_colour_index(const common::Uuid& id);
platform::ui::Color avatar_color(const common::Uuid& id);

// The first letters of the first two words, upper-cased; "?" for a name without words.
std::string avatar_initials(std::string_view name);

// 0 for a muted conversation, else its count (0 when it has none).
std::uint64_t unread_count(const std::unordered_set<common::Uuid>& muted_conversations,
                           const std::unordered_map<common::Uuid, std::uint64_t>& unread_counts,
                           const common::Uuid& conversation);

// TIRNA_VIDEO_TEST_PATTERN is exactly "1".
bool video_test_pattern_enabled();

}  // namespace tirna::gui
