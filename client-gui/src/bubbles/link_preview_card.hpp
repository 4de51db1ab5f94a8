#pragma once
// The card of a link preview under a message: picture, site, title and description in a faint
// wash of the bubble's tint, an accent bar at its left edge; a click opens the link.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "bubbles/bubble_colours.hpp"
#include "textures/preview_pictures.hpp"
#include "tirna/link_preview/payload.hpp"

namespace tirna::gui {

inline constexpr float kPreviewCardMaxWidth = 380;

// The card's outer width for the room available.
float preview_card_width(float available);

// Whether a link is one the card may hand to the browser: http or https only, as peers write it.
bool opens_in_browser(std::string_view url);

// The first `count` characters (code points) of the text; all of it when shorter.
std::string_view first_characters(std::string_view text, std::size_t count);

// Hands a web link to the system's browser without waiting for it.
void open_in_browser(std::string_view url);
using LinkOpener = std::function<void(std::string_view url)>;

void link_preview_card(PreviewPictures& pictures, const common::Uuid& conversation, std::int64_t message_id,
                       const link_preview::Preview& preview, platform::ui::Color tint, float available_width,
                       const BubbleColours& colours, const LinkOpener& open_link = open_in_browser);

}  // namespace tirna::gui
