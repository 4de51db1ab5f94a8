// One fuzz input through the link-preview readers: a fetched page's card texts, its character
// references, the link a message text gets a preview for, a reply's media type and picture
// bytes, and the preview payload a message carries. Any crash, sanitizer report or broken
// property below is a finding.
//
// Properties: a card's texts are within their lengths and its picture is an absolute http(s)
// address that reads again as itself; a first link is a slice of the text that begins with its
// scheme; a payload read and written again reads back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "media_type.hpp"
#include "tirna/common/unicode_text.hpp"
#include "tirna/link_preview/extract.hpp"
#include "tirna/link_preview/fetch.hpp"
#include "tirna/link_preview/payload.hpp"
#include "tirna/link_preview/url.hpp"

namespace {

namespace lp = tirna::link_preview;

void require(bool property) {
  if (!property) std::abort();
}

std::size_t characters(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) tirna::common::next_code_point(text, at);
  return count;
}

void check_page(std::string_view page) {
  const auto card = lp::extract_preview(page, "https://www.site.example/news/today.html?id=1");
  if (!card) return;
  require(!card->title.empty() && characters(card->title) <= lp::kTitleLimit);
  require(characters(card->description) <= lp::kDescriptionLimit);
  require(characters(card->site) <= lp::kSiteLimit);
  if (card->image_url) {
    const auto url = lp::parse_url(*card->image_url);
    require(url && (url->scheme == "http" || url->scheme == "https") && url->serialize() == *card->image_url);
  }
}

void check_texts(std::string_view text) {
  const std::string decoded = lp::decode_html_entities(text);
  if (tirna::common::is_valid_utf8(text)) require(tirna::common::is_valid_utf8(decoded));
  require(characters(lp::truncate_with_ellipsis(text, 7)) <= 7);
  (void)lp::collapse_whitespace(text);
  if (const auto link = lp::find_first_link(text)) {
    require(link->data() >= text.data() && link->data() + link->size() <= text.data() + text.size());
    require(link->starts_with("http://") || link->starts_with("https://"));
  }
}

void check_reply(std::string_view text) {
  const std::string type = lp::media_type_of(text);
  (void)lp::accepts(lp::Resource::page, type);
  (void)lp::accepts(lp::Resource::picture, type);
  if (const auto picture = lp::sniff_picture(tirna::common::ByteView(
          reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))) {
    require(picture->starts_with("image/"));
  }
}

void check_payload(std::string_view text) {
  const auto marker = lp::decode_preview_payload(text);
  if (!marker) return;
  require(lp::decode_preview_payload(lp::encode_preview_payload(*marker)) == marker);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_page(text);
  check_texts(text);
  check_reply(text);
  check_payload(text);
  return 0;
}
