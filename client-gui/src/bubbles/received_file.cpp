#include "bubbles/received_file.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <optional>
#include <span>
#include <system_error>

#include "tirna/common/ascii_case.hpp"
#include "tirna/common/unicode_text.hpp"
#include "text/file_name.hpp"
#include "tirna/platform/desktop/content_type.hpp"

namespace tirna::gui {

namespace fs = std::filesystem;

namespace {

// The sniffing reads no more than the header of each family needs.
constexpr std::size_t kHeadBytes = 64;

enum class Family { Jpeg, Png, Gif, Webp, IsoMedia, Webm, Mp3, Ogg, Pdf };

std::optional<Family> family_of_extension(std::string_view ext) {
  static constexpr std::array<std::pair<std::string_view, Family>, 16> kAllowed{{
      {".jpg", Family::Jpeg}, {".jpeg", Family::Jpeg}, {".png", Family::Png}, {".gif", Family::Gif},
      {".webp", Family::Webp}, {".mp4", Family::IsoMedia}, {".m4v", Family::IsoMedia}, {".mov", Family::IsoMedia},
      {".m4a", Family::IsoMedia}, {".webm", Family::Webm}, {".mkv", Family::Webm}, {".mp3", Family::Mp3},
      {".ogg", Family::Ogg}, {".opus", Family::Ogg}, {".oga", Family::Ogg}, {".pdf", Family::Pdf},
  }};
  for (const auto& [allowed, family] : kAllowed)
    if (ext == allowed) return family;
  return std::nullopt;
}

// The media types the desktop may give a file of the family (their aliases and kinds count too).
std::span<const std::string_view> content_types_of(Family family) {
  static constexpr std::string_view kJpeg[] = {"image/jpeg"};
  static constexpr std::string_view kPng[] = {"image/png"};
  static constexpr std::string_view kGif[] = {"image/gif"};
  static constexpr std::string_view kWebp[] = {"image/webp"};
  static constexpr std::string_view kIsoMedia[] = {"video/mp4", "video/quicktime", "video/x-m4v", "audio/mp4"};
  static constexpr std::string_view kWebm[] = {"video/webm", "audio/webm", "video/x-matroska", "audio/x-matroska"};
  static constexpr std::string_view kMp3[] = {"audio/mpeg"};
  static constexpr std::string_view kOgg[] = {"audio/ogg", "video/ogg", "application/ogg"};
  static constexpr std::string_view kPdf[] = {"application/pdf"};
  switch (family) {
    case Family::Jpeg: return kJpeg;
    case Family::Png: return kPng;
    case Family::Gif: return kGif;
    case Family::Webp: return kWebp;
    case Family::IsoMedia: return kIsoMedia;
    case Family::Webm: return kWebm;
    case Family::Mp3: return kMp3;
    case Family::Ogg: return kOgg;
    case Family::Pdf: return kPdf;
  }
  return {};
}

bool starts(std::string_view head, std::string_view magic, std::size_t at = 0) {
  return head.size() >= at + magic.size() && head.substr(at, magic.size()) == magic;
}

std::uint8_t byte_at(std::string_view head, std::size_t at) { return static_cast<std::uint8_t>(head[at]); }

std::uint32_t big_endian_32(std::string_view head, std::size_t at) {
  return std::uint32_t(byte_at(head, at)) << 24 | std::uint32_t(byte_at(head, at + 1)) << 16 |
         std::uint32_t(byte_at(head, at + 2)) << 8 | byte_at(head, at + 3);
}

// An ISO base media file opens with its "ftyp" box: a plausible size, then a brand of the media
// the allowed names stand for.
bool iso_media_head(std::string_view h) {
  static constexpr std::string_view kBrands[] = {"isom", "iso2", "iso3", "iso4", "iso5", "iso6", "mp41", "mp42",
                                                 "avc1", "M4V ", "M4VH", "M4VP", "M4A ", "M4B ", "qt  ", "3gp4",
                                                 "3gp5", "3gp6", "3g2a", "dash", "mmp4", "MSNV", "f4v "};
  if (h.size() < 16 || !starts(h, "ftyp", 4)) return false;
  const std::uint32_t size = big_endian_32(h, 0);
  if (size < 16 || size > 1024 || size % 4 != 0) return false;
  return std::find(std::begin(kBrands), std::end(kBrands), h.substr(8, 4)) != std::end(kBrands);
}

// An ID3v2 tag (version 2 to 4, a size of seven-bit bytes) or an MPEG audio Layer III frame
// header whose version, bit rate and sample rate are not the reserved values: a UTF-16
// byte-order mark has the frame sync's bits but not the rest.
bool mp3_head(std::string_view h) {
  if (starts(h, "ID3")) {
    if (h.size() < 10 || byte_at(h, 3) < 2 || byte_at(h, 3) > 4 || byte_at(h, 4) == 0xFF) return false;
    for (std::size_t i = 6; i < 10; ++i)
      if (byte_at(h, i) >= 0x80) return false;
    return true;
  }
  if (h.size() < 4 || byte_at(h, 0) != 0xFF || (byte_at(h, 1) & 0xE0) != 0xE0) return false;
  const unsigned version = (byte_at(h, 1) >> 3) & 3, layer = (byte_at(h, 1) >> 1) & 3;
  const unsigned bit_rate = byte_at(h, 2) >> 4, sample_rate = (byte_at(h, 2) >> 2) & 3;
  return version != 1 && layer == 1 && bit_rate != 0 && bit_rate != 0xF && sample_rate != 3;
}

// EBML, then the document type of a WebM or Matroska file among the first header elements.
bool webm_head(std::string_view h) {
  if (!starts(h, "\x1A\x45\xDF\xA3")) return false;
  const std::string_view header = h.substr(0, std::min<std::size_t>(h.size(), 64));
  return header.find("\x42\x82\x84webm") != std::string_view::npos ||
         header.find("\x42\x82\x88matroska") != std::string_view::npos;
}

bool head_is(Family family, std::string_view h) {
  switch (family) {
    case Family::Jpeg: return starts(h, "\xFF\xD8\xFF") && h.size() > 3 && byte_at(h, 3) >= 0xC0 && byte_at(h, 3) != 0xFF;
    case Family::Png: return starts(h, "\x89PNG\r\n\x1A\n") && starts(h, std::string_view("\0\0\0\x0DIHDR", 8), 8);
    case Family::Gif: return starts(h, "GIF87a") || starts(h, "GIF89a");
    case Family::Webp:
      return starts(h, "RIFF") && starts(h, "WEBP", 8) && (starts(h, "VP8 ", 12) || starts(h, "VP8L", 12) || starts(h, "VP8X", 12));
    case Family::IsoMedia: return iso_media_head(h);
    case Family::Webm: return webm_head(h);
    case Family::Mp3: return mp3_head(h);
    case Family::Ogg: return starts(h, std::string_view("OggS\0\x02", 6));  // the first page of a stream
    case Family::Pdf:
      return starts(h, "%PDF-") && h.size() >= 8 && std::isdigit(byte_at(h, 5)) && h[6] == '.' && std::isdigit(byte_at(h, 7));
  }
  return false;
}

// The desktop decides by what shared-mime-info reads in the very copy it gets, by its name and
// by its bytes alone: both must be of the family, or another application (a browser for HTML)
// would take the file.
bool desktop_agrees(const fs::path& copy, Family family) {
  const auto guessed = platform::desktop::guess_content_types(copy);
  const auto of_family = [&](const std::string& type) {
    const auto allowed = content_types_of(family);
    return std::any_of(allowed.begin(), allowed.end(), [&](std::string_view t) {
      return platform::desktop::content_type_is_a(type, std::string(t));
    });
  };
  return of_family(guessed.by_name_and_content) && of_family(guessed.by_content);
}

// The files the default application is handed: links to the downloaded copies, each named with
// the extension that was checked. A link whose copy is gone (a deleted message) goes too.
fs::path opened_folder_of(const fs::path& local) { return local.parent_path() / "opened"; }

void remove_orphaned_links(const fs::path& folder) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::error_code ignored;
    if (entry.hard_link_count(ignored) == 1) fs::remove(entry.path(), ignored);
  }
}

}  // namespace

std::string save_name(std::string_view name) {
  std::string kept;
  std::size_t pos = 0;
  while (pos < name.size()) {
    const std::size_t begin = pos;
    const UChar32 c = common::next_code_point(name, pos);
    if (common::is_disguising_character(c) || c == '/' || c == '\\') continue;
    kept.append(name.substr(begin, pos - begin));
  }
  for (std::size_t dots; (dots = kept.find("..")) != std::string::npos;) kept.erase(dots, 2);
  if (kept.empty() || kept == ".") return "file";
  const fs::path path(kept);
  return fitted_file_name(path.stem().string(), path.extension().string());
}

std::optional<fs::path> openable_copy(const fs::path& local, std::string_view name) {
  const std::string extension = common::ascii_lower(fs::path(save_name(name)).extension().string());
  const auto family = family_of_extension(extension);
  if (!family) return std::nullopt;
  std::array<char, kHeadBytes> head{};
  {
    std::ifstream in(local, std::ios::binary);
    in.read(head.data(), head.size());
    if (!head_is(*family, std::string_view(head.data(), std::size_t(in.gcount())))) return std::nullopt;
  }
  const fs::path folder = opened_folder_of(local);
  std::error_code error;
  fs::create_directories(folder, error);
  remove_orphaned_links(folder);
  const fs::path copy = folder / (local.filename().string() + extension);
  fs::remove(copy, error);
  fs::create_hard_link(local, copy, error);
  if (error) return std::nullopt;
  if (!desktop_agrees(copy, *family)) {
    fs::remove(copy, error);
    return std::nullopt;
  }
  return copy;
}

}  // namespace tirna::gui
