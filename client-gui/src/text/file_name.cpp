#include "text/file_name.hpp"

namespace tirna::gui {

namespace {

// The longest prefix of at most `limit` bytes that does not end inside a UTF-8 sequence.
std::string_view cut_at_character(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::string fitted_file_name(std::string_view stem, std::string_view ending) {
  if (ending.size() > kLongestFileName) {
    const std::string whole = std::string(stem) + std::string(ending);
    return std::string(cut_at_character(whole, kLongestFileName));
  }
  std::string name(cut_at_character(stem, kLongestFileName - ending.size()));
  name += ending;
  return name;
}

}  // namespace tirna::gui
