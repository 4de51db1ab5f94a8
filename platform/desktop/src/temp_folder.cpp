/*
 * Tells whether a path lies below the temporary folder by comparing normalised text; the file
 * system is not consulted.
 */
#include "tirna/platform/desktop/temp_folder.hpp"

#include <unicode/utf8.h>

#include <cstdint>
#include <cstdlib>

namespace tirna::platform::desktop {

std::string comparable_path(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  std::string text;
  const auto size = static_cast<std::int32_t>(bytes.size());
  for (std::int32_t pos = 0; pos < size;) {
    const std::int32_t start = pos;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(bytes.data()), pos, size, c);
    if (c < 0) {
      // Each ill-formed sequence becomes U+FFFD, so paths that differ just there can compare
      // equal.
      text += "\xEF\xBF\xBD";
    } else {
      text.append(bytes, static_cast<std::size_t>(start), static_cast<std::size_t>(pos - start));
    }
  }
  while (text.ends_with('/')) text.pop_back();
  return text;
}

bool inside_temp_folder(const std::filesystem::path& path, std::string_view temporary_folder) {
  const std::string folder = comparable_path(std::filesystem::path(temporary_folder));
  const std::string text = comparable_path(path);
  // The slash test keeps "/tmpx/a" out of "/tmp", and the folder itself does not count as inside.
  // A folder of "/" is trimmed to nothing and contains no path.
  return !folder.empty() && text.size() > folder.size() && text.starts_with(folder) && text[folder.size()] == '/';
}

bool inside_temp_folder(const std::filesystem::path& path) {
  const char* configured = std::getenv("TMPDIR");
  return inside_temp_folder(path, configured != nullptr && *configured != '\0' ? configured : "/tmp");
}

}  // namespace tirna::platform::desktop
