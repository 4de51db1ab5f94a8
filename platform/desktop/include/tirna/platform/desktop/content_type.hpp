#pragma once
// What the desktop's shared-mime-info database makes of a file, through GIO: the type a file
// manager or xdg-open would give it.

#include <filesystem>
#include <string>
#include <string_view>

namespace tirna::platform::desktop {

inline constexpr std::string_view kUnknownContentType = "application/octet-stream";

struct GuessedContentTypes {
  std::string by_name_and_content;  // a desktop that goes by the name first (GIO's own)
  std::string by_content;           // one that goes by the bytes alone
};

// Both guesses for `file`, from its name and the first bytes the desktop reads; a guess GIO is
// unsure of, or a file that cannot be read, gives kUnknownContentType. A blocking call.
GuessedContentTypes guess_content_types(const std::filesystem::path& file);

// `type` is `other`, an alias of it or a kind of it.
bool content_type_is_a(const std::string& type, const std::string& other);

}  // namespace tirna::platform::desktop
