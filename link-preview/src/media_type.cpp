/*
 * Classifies replies in two independent ways: by the Content-Type header, reduced to a bare
 * lower-case type and compared with what the resource kind allows, and by the signature in a
 * picture's first bytes.
 */
#include "media_type.hpp"

#include <algorithm>
#include <array>

#include "tirna/common/ascii_case.hpp"

namespace tirna::link_preview {
namespace {

bool starts_with(common::ByteView bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && common::as_text(bytes.first(prefix.size())) == prefix;
}

}  // namespace

bool is_printable_header(std::string_view value) noexcept {
  // Bytes from 0x80 up fail whether char is signed or not.
  return std::ranges::all_of(value, [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

std::string media_type_of(std::optional<std::string_view> content_type) {
  if (!content_type || !is_printable_header(*content_type)) return {};
  // Without a ";" the whole value is taken. "Text/HTML; charset=utf-8" ends up as "text/html".
  std::string_view type = content_type->substr(0, content_type->find(';'));
  const auto is_space = [](char c) { return c == ' ' || c == '\t'; };
  while (!type.empty() && is_space(type.front())) type.remove_prefix(1);
  while (!type.empty() && is_space(type.back())) type.remove_suffix(1);
  return common::ascii_lower(type);
}

bool accepts(Resource kind, std::string_view media_type) noexcept {
  if (kind == Resource::page) {
    // Pages match by substring, pictures below only by the exact type.
    return media_type.contains("text/html") || media_type.contains("application/xhtml");
  }
  constexpr std::array<std::string_view, 4> pictures{"image/jpeg", "image/png", "image/webp", "image/gif"};
  return std::ranges::find(pictures, media_type) != pictures.end();
}

std::optional<std::string_view> sniff_picture(common::ByteView bytes) noexcept {
  if (bytes.size() < 3) return std::nullopt;
  if (starts_with(bytes, "\xFF\xD8\xFF")) return "image/jpeg";
  if (bytes.size() == 3) return std::nullopt;
  if (starts_with(bytes, "GIF8")) return "image/gif";
  if (starts_with(bytes, "\x89PNG")) return "image/png";
  // A RIFF file names its format at offset 8, after the tag and a four-byte size, hence the
  // minimum of 12 bytes.
  if (bytes.size() >= 12 && starts_with(bytes, "RIFF") && common::as_text(bytes.subspan(8, 4)) == "WEBP")
    return "image/webp";
  return std::nullopt;
}

}  // namespace tirna::link_preview
