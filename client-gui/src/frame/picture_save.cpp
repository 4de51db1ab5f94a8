/*
 * Saves the picture open in the viewer through the desktop's dialog. The message is found from the
 * viewer's position, its text parsed as a file reference, and the reference's type turned into a
 * file name and a filter for the dialog. Steps that find nothing end silently; only a failed copy
 * is reported.
 */
#include "frame/picture_save.hpp"

#include <array>
#include <filesystem>

#include "frame/save_file.hpp"
#include "tirna/backend/files_registry.hpp"
#include "tirna/common/ascii_case.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::gui {

namespace {

struct PictureType {
  std::string_view mime, extension, filter;
};

// The mime types are in lower case because filter_of lowers the picture's type before comparing.
constexpr std::array kPictureTypes{
    PictureType{"image/jpeg", "jpg", "JPEG"},
    PictureType{"image/png", "png", "PNG"},
    PictureType{"image/gif", "gif", "GIF"},
    PictureType{"image/webp", "webp", "WebP"},
};

// A type not in the table keeps its file name's extension, upper-cased as the filter's name.
platform::desktop::SaveFilter filter_of(const core::FileRef& picture) {
  const std::string mime = common::ascii_lower(picture.mime);
  for (const PictureType& type : kPictureTypes)
    if (mime == type.mime) return {std::string(type.filter), std::string(type.extension)};
  // For an unlisted type, "Scan.TIFF" gives ".tiff", then the extension "tiff" and the filter name
  // "TIFF".
  std::string extension = common::ascii_lower(std::filesystem::path(picture.name).extension().string());
  // No extension gives an empty text and a name ending in a dot gives "." alone; both fall through
  // to JPEG.
  if (extension.size() > 1) {
    extension.erase(0, 1);
    std::string name = extension;
    for (char& c : name) c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return {name, extension};
  }
  return {"JPEG", "jpg"};
}

}  // namespace

platform::desktop::SaveRequest picture_save_request(const core::FileRef& picture) {
  platform::desktop::SaveFilter filter = filter_of(picture);
  std::string name(i18n::tr("gui-app-render-image-viewer-2"));
  // The catalogue's own extension is replaced: "photo.jpg" for a PNG becomes "photo" and then
  // "photo.png". A dot at the very start is part of the name and stays.
  if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
  name += "." + filter.extension;
  return {std::move(name), {std::move(filter)}};
}

void save_viewed_picture(const App& app, UiState& state) {
  if (!state.image_viewer) return;
  const backend::DisplayEntry* entry = find_entry(state, *state.image_viewer);
  if (!entry) return;
  // The display's marker on own messages has to come off first, as it is not part of the file
  // reference.
  const auto picture = core::parse_file_ref(bare_text(*entry));
  if (!picture || !picture->is_image()) return;
  const auto files = app.backend->files();
  const auto local = files ? files->downloaded_file_path(*picture) : std::nullopt;
  if (!local) return;
  const auto failure = copy_where_chosen(app, *local, picture_save_request(*picture));
  if (!failure) return;
  set_status(state, i18n::format_message(i18n::current_language(), "gui-app-render-image-viewer-3", {{"e", *failure}}),
             true);
}

}  // namespace tirna::gui
