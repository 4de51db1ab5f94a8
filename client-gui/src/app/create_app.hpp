#pragma once

#include <memory>
#include <string>
#include <utility>

#include "app/app.hpp"
#include "tirna/platform/ui/style.hpp"
#include "tirna/platform/ui/window.hpp"

namespace tirna::gui {

// The app of a normal start, before its first frame: the interface language, old profile folders
// renamed, the classic look, and the backend thread started (its events wake the window).
std::unique_ptr<App> create_app(platform::ui::Waker waker, std::string default_node, MonoTime now);

// Signs in as `username` with the key kept on this computer, as the login form's button does:
// for benchmark starts that name their account.
void sign_in_with_kept_key(App& app, std::string username);

// The same steps before the backend: for an app whose backend is given.
void prepare_start(const std::string& default_node);

// The kit's dark and light looks of a start (the classic palette), which the window opens with.
std::pair<platform::ui::StyleRecord, platform::ui::StyleRecord> start_styles();

}  // namespace tirna::gui
