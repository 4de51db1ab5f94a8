/*
 * Cuts text at a byte limit, stepping back to the start of a character when the limit falls inside
 * one.
 */
#include "text/utf8_prefix.hpp"

namespace tirna::gui {

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[end] is the first byte left out. With "aé" and a limit of 2 it is the second byte of "é",
  // so end drops to 1.
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;  // a continuation byte
  return text.substr(0, end);
}

std::string shortened(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  // The ellipsis comes on top of the limit and adds three bytes.
  return std::string(utf8_prefix(text, max_bytes)) + "…";
}

}  // namespace tirna::gui
