#pragma once
// Saving the picture the viewer shows: its local copy copied where the user chooses, under a name
// with the extension of its real type.

#include <string>

#include "app/app.hpp"
#include "tirna/core/wire/file_ref.hpp"

namespace tirna::gui {

// "photo.<extension>" (the catalogue's name with the type's extension) and the one filter of
// that type.
platform::desktop::SaveRequest picture_save_request(const core::FileRef& picture);

// Does nothing for a message that is not listed, is no picture or has no local copy yet; a
// failed copy goes to the status line.
void save_viewed_picture(const App& app, UiState& state);

}  // namespace tirna::gui
