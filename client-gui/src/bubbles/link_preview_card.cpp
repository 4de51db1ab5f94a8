/*
 * Draws the preview card and handles its click. link_preview_card looks up the picture, lets the
 * frame run card_body for the content, and then uses the frame's response to place the accent bar,
 * set the cursor and act on a click. The address passes opens_in_browser before it reaches
 * open_link.
 */
#include "bubbles/link_preview_card.hpp"

#include <algorithm>
#include <string>

#include "tirna/common/ascii_case.hpp"
#include "tirna/common/unicode_text.hpp"
#include "tirna/platform/desktop/open.hpp"
#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/painter.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

namespace ui = platform::ui;

// The cut falls after a whole code point, so a character of several bytes is not split: two
// characters of "éab" are the three bytes of "éa". The result is a view into text and must not
// outlive it.
std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t n = 0; n < count && end < text.size(); ++n) (void)common::next_code_point(text, end);
  return text.substr(0, end);
}

namespace {

constexpr ui::Margins kMargins{10, 8, 6, 6};
constexpr float kPictureMaxHeight = 180;

constexpr std::size_t kDescriptionCharacters = 160;

void card_body(const NamedTexture* picture, const link_preview::Preview& preview, float inner_width,
               ui::Color text_colour) {
  if (picture) {
    const ui::Vec2 size = picture->texture.size();
    // One scale for both sides keeps the proportions, and the 1.0 stops small pictures from being
    // enlarged. With an inner width of 364, a picture of 728 by 720 gets min(1, 0.5, 0.25) = 0.25
    // and is drawn 182 by 180.
    const float scale = std::min({1.0f, inner_width / size.x, kPictureMaxHeight / size.y});
    ui::image(picture->texture.id(), size * scale, ui::Corners::all(4));
  }
  if (!preview.site.empty()) {
    ui::TextLook site;
    site.style = ui::TextStyle::Small;
    site.color = ui::scaled(text_colour, 0.7f);
    ui::label(preview.site, site);
  }
  // Drawn even when empty: the card keeps its shape.
  ui::TextLook title;
  title.face = ui::Face::Bold;
  title.color = text_colour;
  ui::label(preview.title, title);
  if (!preview.description.empty()) {
    ui::TextLook description;
    description.style = ui::TextStyle::Small;
    description.color = ui::scaled(text_colour, 0.85f);
    ui::label(first_characters(preview.description, kDescriptionCharacters), description);
  }
}

}  // namespace

void open_in_browser(std::string_view url) { (void)platform::desktop::open_with_default_application(url); }

float preview_card_width(float available) { return std::min(available, kPreviewCardMaxWidth); }

bool opens_in_browser(std::string_view url) {
  for (const std::string_view scheme : {"https://", "http://"}) {
    if (url.size() > scheme.size() && common::starts_with_ignoring_ascii_case(url, scheme)) return true;
  }
  return false;
}

void link_preview_card(PreviewPictures& pictures, const common::Uuid& conversation, std::int64_t message_id,
                       const link_preview::Preview& preview, ui::Color tint, float available_width,
                       const BubbleColours& colours, const LinkOpener& open_link) {
  const NamedTexture* picture = pictures.picture(conversation, message_id, preview);
  const float width = preview_card_width(available_width);
  ui::FrameLook look;
  look.fill = ui::scaled(tint, 0.08f);
  look.radius = ui::Corners::all(6);
  look.margins = kMargins;
  look.width = width;
  // The message is part of the id, so the same link sent twice in a conversation gives two cards
  // with separate ids.
  const std::string id = "link-preview/" + conversation.to_string() + "/" + std::to_string(message_id);
  // width is the card's outer width, so the side margins come off before the picture is fitted.
  const ui::Response r =
      ui::frame(id, look, [&] { card_body(picture, preview, width - kMargins.left - kMargins.right, tint); });
  // Painted after the frame because the card's height is known only from the response; the bar is
  // 3 wide and runs the full height.
  ui::Painter::window().rect_filled({r.rect.min, {r.rect.min.x + 3, r.rect.max.y}}, colours.accent,
                                    ui::Corners::all(2));
  if (r.hovered) ui::set_cursor(ui::Cursor::Hand);
  // A preview comes from another member: only a web link goes to the browser, never a file or a
  // scheme that would start some other program.
  if (r.clicked && opens_in_browser(preview.url)) {
    open_link(preview.url);
  }
}

}  // namespace tirna::gui
