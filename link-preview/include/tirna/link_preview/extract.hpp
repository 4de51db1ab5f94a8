#pragma once
// Reading a link preview's title, description, site name and picture address out of a fetched
// page, and finding the link in a message text that gets a preview.
//
// The page is not parsed into a document tree: a tolerant scan finds the meta and title tags,
// which is enough for the few values a card needs and never fails on broken markup.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tirna::link_preview {

// Lengths in characters (Unicode scalar values) to which the card's texts are cut.
inline constexpr std::size_t kTitleLimit = 200;
inline constexpr std::size_t kDescriptionLimit = 300;
inline constexpr std::size_t kSiteLimit = 80;

struct PageMetadata {
  std::string title;        // never empty
  std::string description;  // possibly empty
  std::string site;         // possibly empty
  std::optional<std::string> image_url;  // an absolute "http" or "https" address
};

// The card texts of a page (UTF-8) reached at `page_address`, the base for relative picture
// addresses; none when the page has no usable title.
std::optional<PageMetadata> extract_preview(std::string_view page, std::string_view page_address);

// Replaces the character references a page may use (a few names, decimal and hexadecimal
// numbers) in one pass; anything that is not such a reference stays as written.
std::string decode_html_entities(std::string_view text);

// The pieces of `text` between runs of Unicode white space, joined with single spaces.
std::string collapse_whitespace(std::string_view text);

// `text` cut to `limit` characters, the last of them "…" when anything was cut.
std::string truncate_with_ellipsis(std::string_view text, std::size_t limit);

// The first "http://" or "https://" link in a message text, as a slice of it.
std::optional<std::string_view> find_first_link(std::string_view text);

}  // namespace tirna::link_preview
