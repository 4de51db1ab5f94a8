/*
 * Turns the channel data in UiState into the sidebar list of one server. The channels are first
 * sorted into groups, then each gets a label and a ChannelRow, which render_channel_row draws and
 * reacts to. A server without an entry in `state.channels` counts as still loading, which differs
 * from one with an empty list. The groups hold pointers into the channel vector, so that vector
 * must stay unchanged while they are in use.
 */
#include "channels/channel_list.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "app/looks.hpp"
#include "channels/channel_row.hpp"
#include "tirna/common/unicode_text.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/clock.hpp"
#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/painter.hpp"
#include "tirna/platform/ui/style.hpp"
#include "tirna/platform/ui/widgets.hpp"
#include "widgets/labels.hpp"

namespace tirna::gui {
namespace {

namespace ui = platform::ui;

// The user's own room counts even before it is joined; otherwise a non-empty list of recent users
// is enough.
bool call_here(const UiState& state, const Uuid& conversation) {
  if (state.room && state.room->conversation_id == conversation) return true;
  const auto users = state.recent_users.find(conversation);
  return users != state.recent_users.end() && !users->second.empty();
}

// Zero means no slow mode, which is also the answer for a channel without an entry.
std::uint32_t slow_mode_of(const UiState& state, const Uuid& channel) {
  const auto it = state.slow_modes.find(channel);
  return it == state.slow_modes.end() ? 0 : it->second;
}

// Five rows of grey shapes with a lighter band sweeping across every 1.2 s.
void render_channels_skeleton() {
  ui::set_next_accessible_label(i18n::tr("gui-app-render-server-sidebar-7"), ui::Role::Text);
  const ui::Response area = ui::hit_area("channels-skeleton", {ui::available_size().x, 140});
  const ui::StyleRecord& style = ui::style();
  const ui::Color base = ui::scaled(style.faint_bg, 2.5f);
  const ui::Color highlight = style.inactive.bg_fill;
  constexpr auto kPeriod = std::chrono::milliseconds(1200);
  const auto since = ui::clock().now().time_since_epoch() % kPeriod;
  // The position within the period, from 0 up to 1: 300 ms gives 0.25. It comes from the clock
  // alone, so no animation state has to be kept.
  const float phase = std::chrono::duration<float>(since) / std::chrono::duration<float>(kPeriod);
  const float left = area.rect.min.x, top = area.rect.min.y, width = area.rect.width();
  // The band's centre runs from 120 left of the area to 120 right of it. With a width of 200 and a
  // phase of 0.25 it is at left - 120 + 440 * 0.25 = left - 10. At both ends it is out of reach of
  // the shapes, so the restart does not show.
  const float sweep = left - 120 + (width + 240) * phase;
  const auto shade = [&](ui::Rect shape) {
    // Falls off linearly with the distance from the band: 0.8 at its centre, 0.4 at 60 points,
    // nothing from 120 on. A shape has one colour, taken at its own centre.
    const float t = 0.8f * std::clamp(1 - std::abs(shape.center().x - sweep) / 120, 0.0f, 1.0f);
    return ui::mixed(base, highlight, t);
  };
  constexpr std::array<float, 5> kBars = {0.55f, 0.4f, 0.65f, 0.35f, 0.5f};
  const ui::Painter painter = ui::Painter::window();
  for (std::size_t i = 0; i < kBars.size(); ++i) {
    // The row centres lie at 14, 42, 70, 98 and 126, which fills the 140 points reserved above.
    const float y = top + 14 + 28 * float(i);
    const ui::Rect square{{left + 11, y - 7}, {left + 25, y + 7}};
    const ui::Rect bar{{left + 34, y - 6}, {left + 34 + kBars[i] * (width - 44), y + 6}};
    painter.rect_filled(square, shade(square), ui::Corners::all(4));
    painter.rect_filled(bar, shade(bar), ui::Corners::all(6));
  }
  ui::keep_animating();
}

}  // namespace

// Every category is compared with every channel, which keeps the received order within a group
// without sorting. The result points into `channels` and must not outlive it.
std::vector<ChannelGroup> channel_groups(const UiState& state, const Uuid& server,
                                         const std::vector<backend::ChannelEntry>& channels) {
  static const ChannelCategories kNone;
  const auto found = state.channel_categories.find(server);
  const ChannelCategories& categories = found == state.channel_categories.end() ? kNone : found->second;
  const auto category_of = [&](const Uuid& channel) -> std::optional<Uuid> {
    const auto it = categories.channel_categories.find(channel);
    if (it == categories.channel_categories.end()) return std::nullopt;
    // A channel may name a category that is not in the list; it then counts as having none and
    // lands in the first group instead of vanishing.
    const bool known = std::any_of(categories.categories.begin(), categories.categories.end(),
                                   [&](const core::Category& c) { return c.id == it->second; });
    return known ? std::optional(it->second) : std::nullopt;
  };
  std::vector<ChannelGroup> groups(1);
  for (const auto& channel : channels)
    if (!category_of(channel.id)) groups[0].channels.push_back(&channel);
  for (const auto& category : categories.categories) {
    ChannelGroup& group = groups.emplace_back();
    group.category = category.name;
    // A channel without a known category yields an empty optional, which never equals an id, so it
    // is not listed a second time.
    for (const auto& channel : channels)
      if (category_of(channel.id) == category.id) group.channels.push_back(&channel);
  }
  return groups;
}

// The marks are added in a fixed order: "general" with a call and three unread messages reads "#
// general 🎧  (3)".
ChannelLabel channel_label(const UiState& state, const backend::ChannelEntry& channel) {
  ChannelLabel label;
  label.text = channel.is_private ? "🔒 " : "# ";
  label.text += channel.name.empty() ? std::string(i18n::tr("gui-app-render-server-sidebar-9")) : channel.name;
  if (call_here(state, channel.id)) label.text += " 🎧";
  const bool muted = state.muted_conversations.contains(channel.id);
  if (muted) label.text += " 🔕";
  if (slow_mode_of(state, channel.id) > 0) label.text += " 🐢";
  const std::uint64_t unread = unread_count(state.muted_conversations, state.unread_counts, channel.id);
  if (unread > 0) {
    label.text += "  (" + std::to_string(unread) + ")";
    label.strong = true;
  }
  return label;
}

void render_channel_list(UiState& state, const Uuid& server, float width, const CommandSender& send) {
  const auto channels = state.channels.find(server);
  if (channels == state.channels.end()) {
    render_channels_skeleton();
    return;
  }
  // Does not return: categories without channels still get their headers below.
  if (channels->second.empty()) ui::label(i18n::tr("gui-app-render-server-sidebar-8"), looks::text(ui::Tone::Weak));
  const auto manage = state.can_manage_channels.find(server);
  // Without an entry for the server the user is taken not to manage channels, so no slow-mode menu
  // is offered.
  const bool may_manage = manage != state.can_manage_channels.end() && manage->second;
  for (const ChannelGroup& group : channel_groups(state, server, channels->second)) {
    if (group.category) {
      ui::space(4);
      ui::label(common::unicode_upper(*group.category), looks::text(ui::Tone::Strong));
    }
    for (const backend::ChannelEntry* channel : group.channels) {
      // The row copies ids and flags, so drawing it does not depend on the channel entry.
      ChannelRow row{channel_label(state, *channel), width, channel->id, server, slow_mode_of(state, channel->id),
                     state.voice_unencrypted.contains(channel->id), may_manage};
      render_channel_row(state, row, send);
    }
  }
}

}  // namespace tirna::gui
