/*
 * Builds the card texts from raw page text in two stages. The first scans a lower-cased copy for
 * tags and keeps one decoded value per slot; the second picks a source for each text, collapses
 * its white space and cuts it to its limit. Without a title nothing is returned, while a missing
 * description, site or picture just leaves its field empty. The page's own address serves as the
 * fallback site name and as the base for the picture address.
 */
#include <algorithm>
#include <array>
#include <vector>

#include "tirna/common/ascii_case.hpp"
#include "tirna/common/unicode_text.hpp"
#include "tirna/link_preview/extract.hpp"
#include "tirna/link_preview/url.hpp"

namespace tirna::link_preview {
namespace {

// What a meta tag can supply. The last enumerator is the number of slots and sizes the array, so
// new slots go before it.
enum class Slot { card_title, card_description, plain_description, site_name, picture, count };

struct SlotKey {
  std::string_view key;
  Slot slot;
};

// Keys that share a slot compete by page order, not by their order here: a twitter:title that
// comes before og:title wins. The plain description has its own slot so that a card description
// beats it wherever it stands.
constexpr std::array<SlotKey, 10> kSlotKeys{{
    {"og:title", Slot::card_title},
    {"twitter:title", Slot::card_title},
    {"og:description", Slot::card_description},
    {"twitter:description", Slot::card_description},
    {"description", Slot::plain_description},
    {"og:site_name", Slot::site_name},
    {"og:image", Slot::picture},
    {"og:image:url", Slot::picture},
    {"og:image:secure_url", Slot::picture},
    {"twitter:image", Slot::picture},
}};

using Slots = std::array<std::optional<std::string>, static_cast<std::size_t>(Slot::count)>;

bool is_tag_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// The value is a slice of the page text, still undecoded, so an attribute must not outlive the
// page.
struct Attribute {
  std::string name;  // ASCII lower case
  std::string_view value;
};

// The attributes of a tag's text (from "<" up to the ">"), read as loosely as browsers do:
// quotes are optional and a missing closing quote runs to the end of the tag.
std::vector<Attribute> read_attributes(std::string_view tag) {
  std::vector<Attribute> attributes;
  std::size_t at = 0;
  while (at < tag.size() && !is_tag_space(tag[at])) ++at;
  while (at < tag.size()) {
    while (at < tag.size() && (is_tag_space(tag[at]) || tag[at] == '/')) ++at;
    const std::size_t name_begin = at;
    while (at < tag.size() && !is_tag_space(tag[at]) && tag[at] != '/' && tag[at] != '=') ++at;
    const std::string_view name = tag.substr(name_begin, at - name_begin);
    while (at < tag.size() && is_tag_space(tag[at])) ++at;
    std::string_view value;
    // A name without "=" gets an empty value. A stray "=" with no name before it is consumed along
    // with its value and dropped, so the loop still moves forward.
    if (at < tag.size() && tag[at] == '=') {
      ++at;
      while (at < tag.size() && is_tag_space(tag[at])) ++at;
      if (at < tag.size() && (tag[at] == '"' || tag[at] == '\'')) {
        const char quote = tag[at++];
        // With no closing quote, find gives npos and the minimum turns it into the tag's end; the
        // position after the quote is clamped in the same way.
        const std::size_t close = std::min(tag.find(quote, at), tag.size());
        value = tag.substr(at, close - at);
        at = std::min(close + 1, tag.size());
      } else {
        const std::size_t value_begin = at;
        while (at < tag.size() && !is_tag_space(tag[at])) ++at;
        value = tag.substr(value_begin, at - value_begin);
      }
    }
    if (!name.empty()) attributes.push_back({common::ascii_lower(name), value});
  }
  return attributes;
}

// The first of several equal names counts. The pointer leads into the vector and is valid only as
// long as that is unchanged.
const Attribute* first_named(const std::vector<Attribute>& attributes, std::string_view name) {
  const auto it = std::ranges::find(attributes, name, &Attribute::name);
  return it == attributes.end() ? nullptr : &*it;
}

void fill_slot(Slots& slots, const std::vector<Attribute>& attributes) {
  const Attribute* key_attribute = first_named(attributes, "property");
  // "name" is consulted only when there is no "property" at all; an unknown property key does not
  // fall back to it.
  if (key_attribute == nullptr) key_attribute = first_named(attributes, "name");
  const Attribute* content = first_named(attributes, "content");
  if (key_attribute == nullptr || content == nullptr) return;
  const std::string key = common::ascii_lower(key_attribute->value);
  const auto slot = std::ranges::find(kSlotKeys, key, &SlotKey::key);
  if (slot == kSlotKeys.end()) return;
  auto& value = slots[static_cast<std::size_t>(slot->slot)];
  // The first usable value keeps the slot. Blank values are turned away below without filling it,
  // so a later tag still can.
  if (value) return;
  std::string decoded = decode_html_entities(content->value);
  if (common::trim_white_space(decoded).empty()) return;
  value = std::move(decoded);
}

// Both views must have the same length: tags are found in the lower-cased text and cut from the
// original at the same offsets, which keeps the case of the values.
Slots read_meta_tags(std::string_view page, std::string_view lower) {
  Slots slots;
  for (std::size_t from = 0;;) {
    const std::size_t open = lower.find("<meta", from);
    if (open == std::string_view::npos) break;
    const std::size_t close = lower.find('>', open);
    if (close == std::string_view::npos) break;
    fill_slot(slots, read_attributes(page.substr(open, close - open)));
    from = close;
  }
  return slots;
}

std::optional<std::string> read_title_element(std::string_view page, std::string_view lower) {
  const std::size_t open = lower.find("<title");
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t text_begin = lower.find('>', open);
  if (text_begin == std::string_view::npos) return std::nullopt;
  const std::size_t text_end = lower.find("</title", text_begin);
  if (text_end == std::string_view::npos) return std::nullopt;
  // In "<title>Hi</title>" the ">" is at 6 and the end tag at 9, so two characters are taken from
  // offset 7.
  return decode_html_entities(page.substr(text_begin + 1, text_end - text_begin - 1));
}

std::string site_of(const std::optional<Url>& page_url) {
  if (!page_url || !page_url->host) return {};
  std::string_view host = *page_url->host;
  while (host.starts_with("www.")) host.remove_prefix(4);
  return std::string(host);
}

std::optional<std::string> picture_address(const std::string& value, const std::optional<Url>& page_url) {
  const std::string_view address = common::trim_white_space(value);
  const std::optional<Url> url = page_url ? parse_url(address, *page_url) : parse_url(address);
  if (!url || (url->scheme != "http" && url->scheme != "https")) return std::nullopt;
  return url->serialize();
}

}  // namespace

std::optional<PageMetadata> extract_preview(std::string_view page, std::string_view page_address) {
  const std::string lower = common::ascii_lower(page);
  Slots slots = read_meta_tags(page, lower);
  auto slot = [&slots](Slot s) -> std::optional<std::string>& { return slots[static_cast<std::size_t>(s)]; };

  std::optional<std::string> title = slot(Slot::card_title);
  if (!title) title = read_title_element(page, lower);
  if (!title) return std::nullopt;
  PageMetadata meta;
  // Collapsing comes before cutting, so the limit is not spent on white space, including any
  // written as character references.
  meta.title = truncate_with_ellipsis(collapse_whitespace(*title), kTitleLimit);
  if (meta.title.empty()) return std::nullopt;

  const std::optional<Url> page_url = parse_url(page_address);
  const std::string site = slot(Slot::site_name) ? *slot(Slot::site_name) : site_of(page_url);
  meta.site = truncate_with_ellipsis(collapse_whitespace(site), kSiteLimit);

  if (slot(Slot::picture)) meta.image_url = picture_address(*slot(Slot::picture), page_url);

  // Bound by reference without a copy, which works because the lambda returns a reference into the
  // slots.
  const std::optional<std::string>& description =
      slot(Slot::card_description) ? slot(Slot::card_description) : slot(Slot::plain_description);
  if (description) {
    meta.description = truncate_with_ellipsis(collapse_whitespace(*description), kDescriptionLimit);
  }
  return meta;
}

}  // namespace tirna::link_preview
