#include "tirna/backend/media/mime.hpp"

#include <array>
#include <string>
#include <utility>

namespace tirna::backend {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes = {{
    {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},     {"png", "image/png"},
    {"gif", "image/gif"},       {"webp", "image/webp"},     {"mp4", "video/mp4"},
    {"m4v", "video/mp4"},       {"mov", "video/quicktime"}, {"webm", "video/webm"},
    {"mp3", "audio/mpeg"},      {"ogg", "audio/ogg"},       {"opus", "audio/ogg"},
    {"m4a", "audio/mp4"},       {"pdf", "application/pdf"}, {"txt", "text/plain"},
    {"zip", "application/zip"},
}};

}  // namespace

std::string_view mime_for_extension(const std::filesystem::path& path) {
  // The last component, also of a path that ends in a separator.
  std::filesystem::path last = path.filename();
  if (last.empty()) last = path.parent_path().filename();
  const std::string name = last.string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return kOctetStream;
  // Every known extension is ASCII, so one that is not UTF-8 cannot match.
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& [known, type] : kTypes) {
    if (known == extension) return type;
  }
  return kOctetStream;
}

}  // namespace tirna::backend
