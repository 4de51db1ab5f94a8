#include "bubbles/received_file.hpp"

#include <array>
#include <fstream>
#include <optional>
#include <system_error>

#include "tirna/common/ascii_case.hpp"
#include "tirna/common/unicode_text.hpp"

namespace tirna::gui {

namespace fs = std::filesystem;

namespace {

enum class Family { Jpeg, Png, Gif, Webp, IsoMedia, Webm, Mp3, Ogg, Pdf };

std::optional<Family> family_of_extension(std::string_view ext) {
  const std::string extension = common::ascii_lower(ext);
  static constexpr std::array<std::pair<std::string_view, Family>, 16> kAllowed{{
      {".jpg", Family::Jpeg}, {".jpeg", Family::Jpeg}, {".png", Family::Png}, {".gif", Family::Gif},
      {".webp", Family::Webp}, {".mp4", Family::IsoMedia}, {".m4v", Family::IsoMedia}, {".mov", Family::IsoMedia},
      {".m4a", Family::IsoMedia}, {".webm", Family::Webm}, {".mkv", Family::Webm}, {".mp3", Family::Mp3},
      {".ogg", Family::Ogg}, {".opus", Family::Ogg}, {".oga", Family::Ogg}, {".pdf", Family::Pdf},
  }};
  for (const auto& [ext, family] : kAllowed)
    if (extension == ext) return family;
  return std::nullopt;
}

bool starts(std::string_view head, std::string_view magic, std::size_t at = 0) {
  return head.size() >= at + magic.size() && head.substr(at, magic.size()) == magic;
}

bool head_is(Family family, std::string_view h) {
  switch (family) {
    case Family::Jpeg: return starts(h, "\xFF\xD8\xFF");
    case Family::Png: return starts(h, "\x89PNG\r\n\x1A\n");
    case Family::Gif: return starts(h, "GIF87a") || starts(h, "GIF89a");
    case Family::Webp: return starts(h, "RIFF") && starts(h, "WEBP", 8);
    case Family::IsoMedia: return starts(h, "ftyp", 4);
    case Family::Webm: return starts(h, "\x1A\x45\xDF\xA3");
    case Family::Mp3:
      return starts(h, "ID3") || (h.size() >= 2 && std::uint8_t(h[0]) == 0xFF && (std::uint8_t(h[1]) & 0xE0) == 0xE0);
    case Family::Ogg: return starts(h, "OggS");
    case Family::Pdf: return starts(h, "%PDF-");
  }
  return false;
}

}  // namespace

std::string save_name(std::string_view name) {
  std::string kept;
  std::size_t pos = 0;
  while (pos < name.size()) {
    const std::size_t begin = pos;
    const UChar32 c = common::next_code_point(name, pos);
    const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);  // negative: not UTF-8
    if (control || c == '/' || c == '\\') continue;
    kept.append(name.substr(begin, pos - begin));
  }
  for (std::size_t dots; (dots = kept.find("..")) != std::string::npos;) kept.erase(dots, 2);
  if (kept.empty() || kept == ".") return "file";
  return kept;
}

common::Result<fs::path> save_received_file(const fs::path& local, std::string_view name, const fs::path& folder) {
  const fs::path base = save_name(name);
  std::error_code error;
  fs::create_directories(folder, error);
  for (int n = 1;; ++n) {
    fs::path target = folder / base;
    if (n > 1) target = folder / (base.stem().string() + " (" + std::to_string(n) + ")" + base.extension().string());
    if (fs::copy_file(local, target, fs::copy_options::none, error)) return target;
    if (error != std::errc::file_exists) return common::fail(common::Error(error.message()));
    error.clear();
  }
}

bool may_open_received_file(const fs::path& local, std::string_view name) {
  const auto family = family_of_extension(fs::path(save_name(name)).extension().string());
  if (!family) return false;
  std::ifstream in(local, std::ios::binary);
  std::array<char, 16> head{};
  in.read(head.data(), head.size());
  return head_is(*family, std::string_view(head.data(), std::size_t(in.gcount())));
}

}  // namespace tirna::gui
